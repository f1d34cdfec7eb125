// The console as the owner of the terminal (the shell, the guide): video memory drawn
// on the host terminal by the renderer, its updates paced as a monitor's, the terminal's
// size followed, keys read from it.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/console/console_internal.h"
#include "machine/console/term.h"

namespace con {
namespace {

// The modes a terminal cannot draw: the graphics modes.
bool graphicsmode(int m) { return m > 3 && m != 7; }

// What stands in for a graphics mode's screen, which a terminal cannot draw.
const uint8_t* graphicsnotice(int mode) {
    static uint8_t cells[VID_BYTES];
    char l1[80], l2[80], l3[80];
    std::snprintf(l1, sizeof l1, "The program has switched to graphics mode %02Xh.", mode & 0xFF);
    std::snprintf(l2, sizeof l2, "A terminal cannot show it: the program goes on running and its keys reach it.");
    std::snprintf(l3, sizeof l3, "The text screen comes back when it ends.");
    for (int i = 0; i < VID_CELLS; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = 0x07;
    }
    const char* lines[3] = {l1, l2, l3};
    for (int k = 0; k < 3; ++k) {
        int n = static_cast<int>(std::strlen(lines[k]));
        int at = (11 + k) * VID_COLS + (VID_COLS - n) / 2;
        for (int i = 0; i < n; ++i)
            cells[2 * (at + i)] = static_cast<uint8_t>(lines[k][i]);
    }
    return cells;
}

// Send video memory to the terminal now (with M() held).
void sendnow(Console& c) {
    bool gfx = graphicsmode(c.vmode);
    // The 40-column modes at 80 columns, each character two cells wide.
    static uint8_t wide[VID_BYTES];
    bool forty = c.vmode <= 1;
    if (forty)
        render_widen(c.vram, wide);
    const uint8_t* cells = gfx ? graphicsnotice(c.vmode) : forty ? wide : c.vram;
    int col = forty ? (c.col < VID_COLS / 2 ? 2 * c.col : VID_COLS) : c.col;
    RenderInput in{cells, c.row, col, c.cstart, c.cend, c.shown && !gfx,
                   c.vmode == 7 ? 7 : 3, c.brightbg};
    c.out.clear();
    c.rend.render(in, c.out);
    if (!c.out.empty())
        term_write(c.out.data(), c.out.size());
    c.sent_us = now_us();
    c.pending = false;
}

// The pacer: an update left pending goes out when its frame ends, whatever the program
// is doing meanwhile (reading a large directory, copying a large file). While video
// memory is watched (a DOS program runs and writes it as it likes), each frame's end
// sends what changed since the last, which is nothing when nothing did.
void pacerloop() {
    Console& c = C();
    std::unique_lock<std::mutex> lk(M());
    for (;;) {
        CV().wait(lk, [&] { return c.pending || c.watching; });
        bool watched = c.watching;
        long long at = c.sent_us + FRAME_US;
        if (watched && !c.pending && at < now_us())
            at = now_us() + FRAME_US;   // an idle spell: the next frame from now
        std::chrono::steady_clock::time_point due{std::chrono::microseconds(at)};
        if (CV().wait_until(lk, due, [&] { return watched ? !c.watching : !c.pending; }))
            continue;  // sent meanwhile, or no longer watched
        if (c.held && (c.ops == &ownermode || c.ops == &ttydrawmode))
            sendnow(c);
        else
            c.pending = false;
    }
}

void startpacer(Console& c) {
    if (c.pacer)
        return;
    c.pacer = true;
    // Signals are for the program's own thread: the pacer blocks them all.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(pacerloop).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Bring the terminal up to date with video memory: at once when forced or when a
// frame has passed since the last update, otherwise at the end of the frame.
void show(Console& c, bool force) {
    if (!c.held)
        return;
    std::lock_guard<std::mutex> lk(M());
    if (!c.held)
        return;
    if (force || now_us() - c.sent_us >= FRAME_US) {
        sendnow(c);
        return;
    }
    if (!c.pending) {
        c.pending = true;
        startpacer(c);
        CV().notify_one();
    }
}

// A program that ends by returning from main or calling exit: what it drew last is
// shown, and the pacer sends nothing once the terminal is given back.
void at_exit_flush() {
    Console& c = C();
    show(c, true);
    std::lock_guard<std::mutex> lk(M());
    c.pending = false;
    c.held = false;
}

void resized(Console& c) {
    int w, h;
    term_size(&w, &h);
    c.small = w < VID_COLS || h < VID_ROWS;
    std::lock_guard<std::mutex> lk(M());
    c.rend.set_size(w, h);
    c.rend.invalidate();
}

[[noreturn]] void small_quit() {
    int w, h;
    term_size(&w, &h);
    char msg[160];
    std::snprintf(msg, sizeof msg, "%s: the terminal is smaller than 80 x 25 (%d x %d)",
                  program_invocation_short_name, w, h);
    mach_errout(msg);
    std::exit(1);
}

// A key typed while the screen cannot be shown would act unseen (or wait to be typed
// into the prompt later): Esc and Ctrl+C leave, as the message says, the rest go.
void keys(Console& c) {
    if (c.small) {
        for (const DecodedKey& k : c.decoded)
            if (k.key == 0x011B || (k.key & 0xFF) == 3)
                small_quit();
        c.decoded.clear();
        return;
    }
    queuekeys(c);
}

void start(Console& c) {
    mach_requireterminal();
    // The terminal's whole profile (terminfo) only for the owner, which draws on it.
    TermProfile tp = term_profile();
    if (tp.refused) {
        // Refused before the terminal is touched: it is left as it was.
        std::fprintf(stderr, "%s: %s; start it in a terminal such as xterm (or set TERM "
                     "to the terminal's type).\n", program_invocation_short_name, tp.refused);
        std::exit(1);
    }
    taketerminal(c, true);
    c.rend.set_truecolor(tp.truecolor);
    c.rend.set_mono(tp.mono);
    c.colourless = tp.mono;
    static_assert(+TERM_GLYPHS_LINES == +RENDER_LINES && +TERM_GLYPHS_ASCII == +RENDER_ASCII);
    c.rend.set_glyphs(tp.glyphs);
    c.rend.set_shapes(tp.shapes);
    c.rend.set_eight_colours(tp.colours < 16);
    resized(c);
    std::atexit(at_exit_flush);
    show(c, true);
}

// The bell sounds over what the program has drawn so far.
void bell(Console& c) {
    if (c.pending)
        sendnow(c);
    term_write("\a", 1);
}

// A DOS program drawn on someone else's terminal: taken over by mach_drawbegin, never
// started on its own.
void drawstart(Console&) {}

}  // namespace

// Video memory watched or not (mach_watchvideo): the pacer draws it at each frame's end
// while it is, in owner mode.
void watchvideo(Console& c, bool on) {
    std::lock_guard<std::mutex> lk(M());
    if (c.watching == on)
        return;
    c.watching = on;
    if (on && c.held && (c.ops == &ownermode || c.ops == &ttydrawmode))
        startpacer(c);
    CV().notify_one();
}

const ConsoleMode ownermode = {MACH_OWNER, true, true, start, keys, show, screenconout, resized, bell};
const ConsoleMode ttydrawmode = {MACH_TTY, true, false, drawstart, queuekeys, show, screenconout,
                                 nullptr, bell};

}  // namespace con
