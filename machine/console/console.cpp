#include "machine/console/console.h"
#include "machine/console/console_internal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "machine/console/cp437.h"
#include "machine/console/keydecode.h"
#include "machine/console/render.h"
#include "machine/console/screenanswer.h"
#include "machine/console/term.h"

using namespace con;

namespace con {

// The adapter's whole memory, page-aligned, so that the x86 core maps this very block
// at B800:0000 (B000:0000) and a program's writes there are what the renderer draws.
uint8_t* videoblock() {
    void* m = ::mmap(nullptr, VID_BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) {
        static uint8_t spare[VID_BLOCK + 4096];
        uintptr_t a = (reinterpret_cast<uintptr_t>(spare) + 4095) & ~uintptr_t(4095);
        return reinterpret_cast<uint8_t*>(a);
    }
    return static_cast<uint8_t*>(m);
}

// The renderer, its output and the terminal's writes are shared with the pacer thread.
// Both live for the whole process (never destroyed, so exit never meets them in use).
std::mutex& M() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::condition_variable& CV() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

Console& C() {
    static Console c;
    return c;
}

// The key buffer: the console's own, or a running DOS program's (mach_setkeystore).
int kq_count(const Console& c) {
    return c.store ? c.store->count() : static_cast<int>(c.keys.size());
}

bool kq_empty(const Console& c) { return kq_count(c) == 0; }

uint16_t kq_front(const Console& c) {
    return c.store ? c.store->front() : c.keys.front();
}

void kq_pop(Console& c) {
    if (c.store)
        c.store->pop();
    else
        c.keys.pop_front();
}

// 0 when the buffer is full.
int kq_push(Console& c, uint16_t key, uint8_t shift) {
    if (c.store)
        return c.store->push(key, shift);
    if (static_cast<int>(c.keys.size()) >= KEYBUF)
        return 0;
    c.keys.push_back(key);
    return 1;
}

// The columns of the text mode: 40 in modes 0 and 1, else 80.
int textcols(const Console& c) { return c.vmode <= 1 ? VID_COLS / 2 : VID_COLS; }

void clearpage(Console& c) {
    for (int i = 0; i < VID_CELLS; ++i) {
        c.vram[2 * i] = ' ';
        c.vram[2 * i + 1] = 0x07;
    }
}

void defaultshape(Console& c) {
    if (c.vmode == 7) {
        c.cstart = 11;
        c.cend = 12;
    } else {
        c.cstart = 6;
        c.cend = 7;
    }
}

// Read the settings and set up the page; runs once, on first use or at mach_start.
const MACH_KERNEL* kernel = nullptr;

void init(Console& c) {
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* v = std::getenv("DOSVIDEO");
    c.initmode = (v && strcasecmp(v, "mono") == 0) ? 7 : 3;
    c.vmode = c.initmode;
    c.quiet = std::getenv("DOSQUIET") != nullptr;
    defaultshape(c);
    clearpage(c);
}

Console& S() {
    Console& c = C();
    init(c);
    return c;
}

void sleep_us(unsigned long us) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// Offer a key to the resident handlers, the last installed first. True when one kept it.
bool offer_resident(Console& c, uint16_t key) {
    for (size_t i = c.residents.size(); i-- > 0;) {
        ++c.inres;
        int kept = c.residents[i](key);
        --c.inres;
        if (kept) {
            ++c.reskept;
            if (c.inres == 0)
                c.resdone = true;   // not a key of a pop-up still open
            return true;
        }
    }
    return false;
}

// The keyboard interrupt: the hook sees the key first, then it goes into the buffer.
void deliver(Console& c, uint16_t key, uint8_t shift) {
    c.shift = shift;
    ++c.delivered;
    // A DOS program's own handler, the last installed, sees the key before the resident
    // handlers (they get it when it chains on), except the keys a pop-up reads.
    bool own = c.store && c.store->ownhandler && c.inres == 0 && c.store->ownhandler();
    if (!own && !c.residents.empty() && offer_resident(c, key))
        return;
    if (c.hook && c.hook(key))
        return;
    if (!kq_push(c, key, shift))
        mach_tone(800, 10);  // buffer full: the PC beeps and drops the key
}

// Keys from the terminal wait here while the BIOS buffer is full (a paste, fast
// typing ahead) and are "pressed" as the program takes keys; only past this many
// are they dropped with a bell.
enum { BACKLOG = 4096 };

void drain_backlog(Console& c) {
    while (!c.backlog.empty() && kq_count(c) < KEYBUF) {
        DecodedKey k = c.backlog.front();
        c.backlog.pop_front();
        deliver(c, k.key, k.shift);
    }
}

void queuekeys(Console& c) {
    for (const DecodedKey& k : c.decoded) {
        if (c.backlog.size() >= BACKLOG)
            mach_tone(800, 0);
        else
            c.backlog.push_back(k);
    }
    c.decoded.clear();
    drain_backlog(c);
}

void deliverkeys(Console& c) {
    // Taken out first: a resident handler may read keys (and so decode more) meanwhile.
    std::vector<DecodedKey> keys;
    keys.swap(c.decoded);
    for (const DecodedKey& k : keys)
        deliver(c, k.key, k.shift);
}

void deliver_decoded(Console& c) {
    c.ops->keys(c);
}

void update(Console& c, bool force) {
    c.ops->show(c, force);
}

void scrollwin(Console& c, int up, int lines, int attr, int top, int left, int bottom,
               int right) {
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > VID_ROWS - 1) bottom = VID_ROWS - 1;
    const int cols = textcols(c);
    if (right > cols - 1) right = cols - 1;
    if (top > bottom || left > right)
        return;
    int h = bottom - top + 1;
    int w = right - left + 1;
    if (lines <= 0 || lines > h)
        lines = h;
    uint8_t* v = c.vram;
    if (up) {
        for (int r = top; r + lines <= bottom; ++r)
            std::memmove(v + 2 * (r * cols + left), v + 2 * ((r + lines) * cols + left),
                         2 * w);
        for (int r = bottom - lines + 1; r <= bottom; ++r)
            for (int x = left; x <= right; ++x) {
                v[2 * (r * cols + x)] = ' ';
                v[2 * (r * cols + x) + 1] = static_cast<uint8_t>(attr);
            }
    } else {
        for (int r = bottom; r - lines >= top; --r)
            std::memmove(v + 2 * (r * cols + left), v + 2 * ((r - lines) * cols + left),
                         2 * w);
        for (int r = top; r < top + lines; ++r)
            for (int x = left; x <= right; ++x) {
                v[2 * (r * cols + x)] = ' ';
                v[2 * (r * cols + x) + 1] = static_cast<uint8_t>(attr);
            }
    }
}

// Teletype output into video memory (interrupt 10h AH=0Eh).
void teletype(Console& c, int ch) {
    ch &= 0xFF;
    const int cols = textcols(c);
    if (c.row >= VID_ROWS)
        c.row = VID_ROWS - 1;
    if (c.col >= cols)
        c.col = cols - 1;
    switch (ch) {
        case 7:
            mach_tone(800, 0);
            return;
        case 8:
            if (c.col > 0)
                --c.col;
            return;
        case 10:
            ++c.row;
            break;
        case 13:
            c.col = 0;
            return;
        default:
            c.vram[2 * (c.row * cols + c.col)] = static_cast<uint8_t>(ch);
            if (++c.col >= cols) {
                c.col = 0;
                ++c.row;
            }
            break;
    }
    if (c.row >= VID_ROWS) {
        c.row = VID_ROWS - 1;
        // The new line takes the attribute of the cell under the cursor.
        int attr = c.vram[2 * (c.row * cols + c.col) + 1];
        scrollwin(c, 1, 1, attr, 0, 0, VID_ROWS - 1, cols - 1);
    }
}

bool on_terminal(const Console& c) {
    return c.ops->terminal && c.held;
}

// Are the answers to the start-up queries still to come?
bool expecting_replies(const Console& c) {
    return c.dec.expecting_replies() && !c.replies.device_attributes_seen();
}

void kitty_seen(Console& c) {
    if (c.ops->keyprotocol && (c.dec.kitty_flags() >= 0 || c.replies.kitty_flags() >= 0))
        term_enable_kitty();
}

// Keys decoded for the resident handlers while a child owns the console: a key no
// handler keeps goes on to the child as the bytes the terminal sent for it.
void resident_keys(Console& c, std::vector<DecodedKey>& keys) {
    bool kept = false;
    for (const DecodedKey& k : keys) {
        c.shift = k.shift;
        ++c.delivered;
        if (k.key && offer_resident(c, k.key))
            kept = true;
    }
    keys.clear();
    if (!kept && !c.rawheld.empty() && c.sink)
        c.sink(c.rawheld.data(), c.rawheld.size(), c.sinkctx);
    c.rawheld.clear();
}

// The child's bytes, one key at a time through the decoder, so that each key's own
// bytes are known.
void resident_bytes(Console& c, const char* bytes, size_t n) {
    std::vector<DecodedKey> keys;
    for (size_t i = 0; i < n; ++i) {
        bool was = c.dec.pending();
        c.rawheld += bytes[i];
        c.dec.feed(bytes + i, 1, keys);
        if (c.dec.pending()) {
            if (!was)
                c.esc_since = now_ms();
            continue;
        }
        resident_keys(c, keys);
    }
}

bool resident_path(const Console& c) {
    return c.sink && !c.residents.empty() && c.inres == 0;
}

// Bytes from the terminal: to the child's sink while one runs, else through the decoder.
// The terminal's answers to the machine's queries never reach a child: until they have
// come, what goes to the child is filtered.
// With a resident handler installed, the child's keys are offered to it first.
void drain_mouse(Console& c) {
    for (const MouseReport& m : c.dec.take_mouse())
        if (c.mouse)
            c.mouse(m.code, m.col, m.row, m.release);
}

void dispatch(Console& c, const char* bytes, size_t n) {
    if (c.sink && c.inres == 0) {
        if (!expecting_replies(c)) {
            if (!c.residents.empty())
                resident_bytes(c, bytes, n);
            else
                c.sink(bytes, n, c.sinkctx);
            return;
        }
        std::string pass;
        c.replies.feed(bytes, n, pass);
        if (c.replies.device_attributes_seen())
            c.dec.set_expect_replies(false);
        kitty_seen(c);
        if (!pass.empty() && !c.residents.empty())
            resident_bytes(c, pass.data(), pass.size());
        else if (!pass.empty())
            c.sink(pass.data(), pass.size(), c.sinkctx);
        return;
    }
    bool was = c.dec.pending();
    c.dec.feed(bytes, n, c.decoded);
    if (c.dec.pending() && (!was || c.decoded.size()))
        c.esc_since = now_ms();
    kitty_seen(c);
    deliver_decoded(c);
    drain_mouse(c);
}

// The Esc wait is over when nothing more came for ESC_WAIT_MS. (The start of an answer
// to the machine's queries waits for its rest without a limit.)
int esc_wait_left(const Console& c) {
    if (!c.dec.pending() || c.dec.holding_reply())
        return -1;
    long long left = c.esc_since + ESC_WAIT_MS - now_ms();
    return left < 0 ? 0 : static_cast<int>(left);
}

void settle(Console& c) {
    if (c.dec.pending() && esc_wait_left(c) == 0 && resident_path(c)) {
        std::vector<DecodedKey> keys;
        c.dec.timeout(keys);
        resident_keys(c, keys);
        return;
    }
    if (c.dec.pending() && esc_wait_left(c) == 0) {
        c.dec.timeout(c.decoded);
        deliver_decoded(c);
    }
}

// The terminal given back: nothing more is sent to it.
void release(Console& c) {
    std::lock_guard<std::mutex> lk(M());
    term_close();
    c.held = false;
    c.pending = false;
}

[[noreturn]] void input_gone() {
    mach_errout("machine: the terminal's input has ended");
    std::exit(1);
}

// Wait for terminal input up to timeout_ms (-1 no limit) and handle what comes. Returns
// the TERM_* bits. Once the input has ended, nothing more is read (c.eof).
int pump(Console& c, int timeout_ms) {
    char buf[4096];
    size_t got = 0;
    int esc = esc_wait_left(c);
    if (esc >= 0 && (timeout_ms < 0 || esc < timeout_ms))
        timeout_ms = esc;
    if (c.eof) {
        // A resize still redraws.
        int wake = term_wakefd();
        int r = 0;
        if (wake >= 0) {
            struct pollfd p = {wake, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms) > 0)
                r = term_wait(0, buf, 0, &got) & (TERM_RESIZED | TERM_CONTINUED);
        }
        if ((r & (TERM_RESIZED | TERM_CONTINUED)) && c.ops->resized)
            c.ops->resized(c);
        return r | TERM_EOF;
    }
    int r = term_wait(timeout_ms, buf, sizeof buf, &got);
    if ((r & (TERM_RESIZED | TERM_CONTINUED)) && c.ops->resized)
        c.ops->resized(c);
    if (got)
        dispatch(c, buf, got);
    if (r & TERM_EOF) {
        // Nothing more will come: what the decoder holds is settled now (a lone Esc
        // is the Esc key).
        c.eof = true;
        if (c.dec.holding_reply())
            c.dec.reset();
        c.dec.timeout(c.decoded);
        deliver_decoded(c);
    }
    settle(c);
    return r;
}

// Drawing on someone else's terminal: the screen asked of the machine's own
// pseudo-terminal (the shell's, DOSSCREEN), which answers with its cells and cursor; the
// cursor report asked for after it ends the wait on any terminal. True when it
// answered (video memory and the cursor are then what it shows). Keys typed meanwhile
// are kept for the program.
bool takescreen(Console& c) {
    if (!std::getenv("DOSSCREEN") || !c.held || !isatty(1) || !isatty(term_infd()))
        return false;
    term_write(SCREEN_QUERY, sizeof SCREEN_QUERY - 1);
    std::string in;
    ScreenAnswer a;
    long long until = now_ms() + 1000;
    for (;;) {
        long long left = until - now_ms();
        if (left <= 0)
            break;
        char buf[4096];
        size_t got = 0;
        int r = term_wait(static_cast<int>(left), buf, sizeof buf, &got);
        in.append(buf, got);
        if (screenanswer_take(in, &a) || (r & TERM_EOF))
            break;
    }
    if (!in.empty())
        dispatch(c, in.data(), in.size());
    if (!a.got)
        return false;
    std::lock_guard<std::mutex> lk(M());
    std::memcpy(c.vram, a.cells, VID_BYTES);
    c.row = a.row;
    c.col = a.col;
    return true;
}

void startdrawing(Console& c) {
    int w = 0, h = 0;
    if (c.ops != &ttymode || !term_size(&w, &h) || w < VID_COLS || h < VID_ROWS ||
        !takescreen(c))
        return;
    std::lock_guard<std::mutex> lk(M());
    c.rend.set_size(w, h);
    c.rend.set_glyphs(term_locale_utf8() ? RENDER_UTF8 : RENDER_ASCII);
    c.rend.assume(c.vram, c.vmode, c.brightbg);
    c.ops = &ttydrawmode;
}

// What the program drew last is shown; the pen and the cursor go back to plain text's.
void stopdrawing(Console& c) {
    if (c.ops != &ttydrawmode)
        return;
    update(c, true);
    std::lock_guard<std::mutex> lk(M());
    c.pending = false;
    c.ops = &ttymode;
    int row = c.row < VID_ROWS ? c.row : VID_ROWS - 1;
    int col = c.col < VID_COLS ? c.col : VID_COLS - 1;
    char b[48];
    int n = std::snprintf(b, sizeof b, "\x1b[0m\x1b[?25h\x1b[%d;%dH", row + 1, col + 1);
    term_write(b, static_cast<size_t>(n));
}

[[noreturn]] void nokey() {
    mach_errout("machine: a key was read and none can come (headless)");
    std::exit(99);
}

}  // namespace con

// ---------------------------------------------------------------------------

void mach_start(int mode) {
    Console& c = S();
    if (c.mode != -1)
        return;
    c.mode = mode;
    c.ops = mode == MACH_OWNER ? &ownermode : mode == MACH_TTY ? &ttymode : &headlessmode;
    c.ops->start(c);
}

void mach_keysfromconsole() {
    Console& c = S();
    if (c.mode == -1 && !isatty(0) && isatty(2))
        term_setinfd(2);
}

int mach_colourless() {
    Console& c = S();
    return c.ops == &ownermode && c.colourless;
}

void mach_requireterminal() {
    const char* which = !isatty(0) ? (!isatty(1) ? "its input and output are" : "its input is")
                        : !isatty(1) ? "its output is" : nullptr;
    if (!which)
        return;
    std::fprintf(stderr, "%s: %s not a terminal; start it in a terminal.\n",
                 program_invocation_short_name, which);
    std::exit(1);
}

int mach_mode() {
    Console& c = S();
    return c.mode == -1 ? MACH_HEADLESS : c.mode;
}

void mach_suspend() {
    Console& c = S();
    if (!on_terminal(c))
        return;
    if (c.ops == &ttydrawmode) {
        stopdrawing(c);
        c.drawpaused = true;
    }
    update(c, true);
    release(c);
}

void mach_resume() {
    Console& c = S();
    if (!c.ops->terminal || c.held)
        return;
    term_reopen();
    c.held = true;
    if (c.drawpaused) {
        // The program that had the terminal left its screen: video memory takes it.
        c.drawpaused = false;
        startdrawing(c);
    }
    if (c.ops->resized)
        c.ops->resized(c);
    update(c, true);
}

void mach_repaint() {
    Console& c = S();
    if (!on_terminal(c) || !c.ops->resized)
        return;
    c.ops->resized(c);
    update(c, true);
}

void mach_drawbegin() {
    Console& c = S();
    if (c.drawdepth++ == 0)
        startdrawing(c);
}

void mach_drawend() {
    Console& c = S();
    if (c.drawdepth == 0 || --c.drawdepth > 0)
        return;
    c.drawpaused = false;
    stopdrawing(c);
}

void mach_exit(int code) {
    Console& c = S();
    if (on_terminal(c))
        update(c, true);
    release(c);
    std::exit(code);
}

void mach_errout(const char* text) {
    release(C());
    size_t n = std::strlen(text);
    if (n) {
        ssize_t r = ::write(2, text, n);
        if (text[n - 1] != '\n')
            r = ::write(2, "\n", 1);
        (void)r;
    }
}

uint8_t* vram() {
    return S().vram;
}

void mach_vidcopy(int offset, uint8_t* buf, int cells, int to_screen) {
    Console& c = S();
    if (offset < 0 || cells <= 0 || offset >= VID_CELLS)
        return;
    if (cells > VID_CELLS - offset)
        cells = VID_CELLS - offset;
    if (to_screen) {
        {
            // The pacer never sends a copy half made.
            std::lock_guard<std::mutex> lk(M());
            std::memcpy(c.vram + 2 * offset, buf, 2 * static_cast<size_t>(cells));
        }
        mach_update();
    } else {
        std::memcpy(buf, c.vram + 2 * offset, 2 * static_cast<size_t>(cells));
    }
}

void mach_update() {
    update(S(), false);
}

void mach_flush() {
    update(S(), true);
}

void mach_watchvideo(int on) {
    watchvideo(S(), on != 0);
}

void bios_setmode(int mode) {
    bios_setvideomode(mode == 7 ? 7 : 3, 1);
}

void bios_setvideomode(int mode, int clear) {
    Console& c = S();
    {
        std::lock_guard<std::mutex> lk(M());
        c.vmode = mode & 0x7F;
        c.page = 0;
        c.vram = c.block;
        c.brightbg = false;
    }
    if (clear)
        clearpage(c);
    c.row = c.col = 0;
    defaultshape(c);
    mach_update();
}

uint8_t* mach_videoblock() {
    return S().block;
}

void bios_setblink(int on) {
    Console& c = S();
    {
        std::lock_guard<std::mutex> lk(M());
        c.brightbg = !on;
    }
    mach_update();
}

void mach_setpalette(const uint8_t (*rgb)[3]) {
    Console& c = S();
    {
        std::lock_guard<std::mutex> lk(M());
        c.rend.set_palette(rgb);
    }
    mach_update();
}

int bios_getmode(int* columns, int* page) {
    Console& c = S();
    if (columns)
        *columns = textcols(c);
    if (page)
        *page = c.page;
    return c.vmode;
}

void bios_setcursortype(int start, int end) {
    Console& c = S();
    c.cstart = start & 0x7F;
    c.cend = end & 0x1F;
    mach_update();
}

void bios_setcursorpos(int row, int col) {
    Console& c = S();
    // Kept as given (DH, DL): a position off the page hides the cursor, as on a PC.
    c.row = row & 0xFF;
    c.col = col & 0xFF;
    mach_update();
}

void bios_getcursor(int* row, int* col, int* start, int* end) {
    Console& c = S();
    if (row) *row = c.row;
    if (col) *col = c.col;
    if (start) *start = c.cstart;
    if (end) *end = c.cend;
}

void bios_setpage(int page) {
    Console& c = S();
    // Eight pages of 4 KB in the colour text modes (of 2 KB in the 40-column ones); one
    // in mode 7 and the graphics modes.
    int pages = c.vmode <= 3 ? 8 : 1;
    if (page < 0 || page >= pages)
        return;
    {
        std::lock_guard<std::mutex> lk(M());
        c.page = page;
        c.vram = c.block + (c.vmode <= 1 ? 0x800 : 0x1000) * page;
    }
    mach_update();
}

void bios_setborder(int colour) {
    S().border = colour & 0xFF;
}

int bios_getborder() {
    return S().border;
}

void bios_teletype(int ch) {
    Console& c = S();
    teletype(c, ch);
    mach_update();
}

void bios_scroll(int up, int lines, int attr, int top, int left, int bottom, int right) {
    Console& c = S();
    scrollwin(c, up, lines, attr & 0xFF, top, left, bottom, right);
    mach_update();
}

unsigned bios_equipment() {
    Console& c = S();
    // The floppy drives of the drive table (bit 0 when there is one, bits 6-7 the count
    // less one), the initial video mode in bits 4-5.
    unsigned floppies = kernel && kernel->floppies ? static_cast<unsigned>(kernel->floppies()) : 0;
    unsigned word = (c.initmode == 7 ? 3u : 2u) << 4;
    if (floppies > 0)
        word |= 0x0001u | ((floppies - 1) << 6);
    return word;
}

// A resident handler that kept a key (a pop-up) is done: the program waiting for a key
// may take back the screen it left.
static void residentdone(Console& c) {
    if (!c.resdone)
        return;
    c.resdone = false;
    if (c.onresident)
        c.onresident();
}

uint16_t bios_readkey() {
    Console& c = S();
    // The program waits for a key: the screen is brought up to date at once.
    update(c, kq_empty(c));
    if (on_terminal(c)) {
        if (kq_empty(c) && c.waiting)
            c.waiting();
        while (kq_empty(c)) {
            if ((pump(c, -1) & TERM_EOF) && kq_empty(c))
                input_gone();
            residentdone(c);
            mach_update();
        }
    }
    while (kq_empty(c)) {
        if (!c.idle)
            nokey();
        unsigned long before = c.delivered;
        c.idle();
        residentdone(c);
        if (kq_empty(c) && c.delivered == before)
            nokey();
    }
    residentdone(c);
    uint16_t k = kq_front(c);
    kq_pop(c);
    drain_backlog(c);
    return k;
}

int bios_keyready(uint16_t* key) {
    Console& c = S();
    if (kq_empty(c) && on_terminal(c)) {
        mach_update();
        // A program that asks between every step of a long walk does not pay for
        // reading the terminal each time; a key still arrives within a millisecond.
        long long now = now_us();
        if (now - c.pumped_us >= KEYPOLL_US || c.dec.pending()) {
            c.pumped_us = now;
            pump(c, 0);
        }
    }
    if (kq_empty(c))
        return 0;
    if (key)
        *key = kq_front(c);
    return 1;
}

uint8_t bios_shiftflags() {
    return S().shift;
}

kbd_hook mach_setkbdhook(kbd_hook hook) {
    Console& c = S();
    kbd_hook old = c.hook;
    c.hook = hook;
    return old;
}

void mach_tone(int, int ms) {
    Console& c = S();
    ++c.bells;
    if (!on_terminal(c))
        return;
    if (!c.quiet) {
        // The bell sounds over what the program has drawn so far.
        std::lock_guard<std::mutex> lk(M());
        c.ops->bell(c);
    }
    if (ms > 50)
        ms = 50;
    if (ms > 0)
        sleep_us(static_cast<unsigned long>(ms) * 1000);
}

void bios_wait(unsigned long usec) {
    Console& c = S();
    mach_update();
    if (!on_terminal(c))
        return;
    // Keys typed meanwhile are taken into the buffer, as the keyboard interrupt would.
    long long end = now_ms() + static_cast<long long>(usec / 1000);
    for (;;) {
        long long left = end - now_ms();
        if (left <= 0)
            break;
        pump(c, static_cast<int>(left));
        mach_update();
    }
    if (usec % 1000)
        sleep_us(usec % 1000);
}

namespace {

// DOS's console device, as the mode has it.
void conout(Console& c, int ch) {
    c.ops->conout(c, ch);
}

}  // namespace

void dos_conout(int ch) {
    Console& c = S();
    conout(c, ch);
    mach_update();
}

void dos_conwrite(const char* text, size_t n) {
    Console& c = S();
    for (size_t i = 0; i < n; ++i)
        conout(c, static_cast<unsigned char>(text[i]));
    mach_update();
}

void dos_conputs(const char* text) {
    dos_conwrite(text, std::strlen(text));
}

void mach_setinputsink(input_sink sink, void* ctx) {
    Console& c = S();
    if (sink && !c.sink && c.dec.holding_reply())
        c.replies.hold(c.dec.take_held());  // its rest comes while the child runs
    if (!sink && c.sink) {
        // The start of an answer that came while the child ran: the decoder waits for
        // the rest.
        std::string held = c.replies.take_held();
        if (!held.empty()) {
            c.dec.feed(held.data(), held.size(), c.decoded);
            deliver_decoded(c);
        }
    }
    c.sink = sink;
    c.sinkctx = ctx;
    c.rawheld.clear();
    // The child reads the keys as an ordinary terminal sends them.
    if (c.ops->keyprotocol)
        term_plain_keys(sink != nullptr);
}

void mach_sendkeymodes() {
    if (S().ops->keyprotocol)
        term_send_keymodes();
}

int mach_inputfd() {
    Console& c = S();
    return on_terminal(c) && !c.eof ? term_infd() : -1;
}

int mach_wakefd() {
    Console& c = S();
    return on_terminal(c) ? term_wakefd() : -1;
}

void mach_readinput() {
    Console& c = S();
    if (!on_terminal(c))
        return;
    if (pump(c, 0) & (TERM_RESIZED | TERM_CONTINUED))
        update(c, true);  // a resize redraws at once
}

int mach_onsignal_unlink(const char* path) {
    return term_cleanup_add(path);
}

void mach_onsignal_forget(const char* path) {
    term_cleanup_remove(path);
}

void mach_setcursorvisible(int shown) {
    S().shown = shown != 0;
    mach_update();
}

void mach_pushkey(uint16_t key) {
    Console& c = S();
    deliver(c, key, key_implied_shift(key));
}

void mach_pushbytes(const char* bytes, size_t n) {
    Console& c = S();
    c.dec.feed(bytes, n, c.decoded);
    // Each push is one burst from the terminal followed by a pause: what is held
    // (a lone Esc) is settled at once.
    c.dec.timeout(c.decoded);
    deliver_decoded(c);
    drain_mouse(c);
}

int mach_pendingkeys() {
    return kq_count(S());
}

void mach_setmousesink(mouse_sink sink) {
    S().mouse = sink;
}

void mach_mousereports(int on) {
    Console& c = S();
    if (!on_terminal(c) || !c.ops->keyprotocol || on == c.mousing)
        return;
    if (on) {
        const char* v = std::getenv("DOSMOUSE");
        if (v && strcasecmp(v, "off") == 0)
            return;
    }
    c.mousing = on;
    // Presses, releases and all motion, in the SGR form (any column and row).
    const char* seq = on ? "\x1b[?1003h\x1b[?1006h" : "\x1b[?1006l\x1b[?1003l";
    std::lock_guard<std::mutex> lk(M());
    term_write(seq, std::strlen(seq));
}

int mach_offerresident(uint16_t key, uint8_t shift) {
    Console& c = S();
    if (c.residents.empty())
        return 0;
    c.shift = shift;
    return offer_resident(c, key) ? 1 : 0;
}

int mach_inresident() {
    return S().inres > 0;
}

void mach_setkeystore(const KeyStore* store) {
    Console& c = S();
    if (store == c.store)
        return;
    // The keys typed ahead move with the buffer.
    std::deque<uint16_t> moved;
    while (kq_count(c) > 0) {
        moved.push_back(kq_front(c));
        kq_pop(c);
    }
    c.store = store;
    for (uint16_t k : moved)
        kq_push(c, k, c.shift);
}

int mach_belltally() {
    return S().bells;
}

idle_hook mach_setidlehook(idle_hook hook) {
    Console& c = S();
    idle_hook old = c.idle;
    c.idle = hook;
    return old;
}

resident_hook mach_setresidenthook(resident_hook hook) {
    Console& c = S();
    resident_hook old = c.onresident;
    c.onresident = hook;
    return old;
}

wait_hook mach_setwaithook(wait_hook hook) {
    Console& c = S();
    wait_hook old = c.waiting;
    c.waiting = hook;
    return old;
}

void mach_addresident(kbd_hook hook) {
    if (hook)
        S().residents.push_back(hook);
}

int mach_hasresident() {
    return !S().residents.empty();
}

unsigned long mach_residentkept() {
    return S().reskept;
}

int mach_inputwait() {
    return esc_wait_left(S());
}

void mach_deliverkey(uint16_t key, uint8_t shift) {
    deliver(S(), key, shift);
}

void mach_detach() {
    Console& c = S();
    c.held = false;
    c.mode = MACH_HEADLESS;
    c.ops = &headlessmode;
    c.sink = nullptr;
}

void mach_setkernel(const MACH_KERNEL* k) {
    kernel = k;
    term_setsigcleanup(k ? k->sigcleanup : nullptr);
}

namespace con {

void taketerminal(Console& c, bool owner) {
    // A write past the file-size limit or into a closed pipe fails and is reported; it
    // never ends the program (the drive check below may already write the state).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (owner && kernel && kernel->readdrives)
        kernel->readdrives();  // the drive table is read (and checked) before the terminal is taken
    c.dec.set_linux_console(term_linux_console());
    term_open(owner);
    c.held = true;
    // The owner asks the terminal for its kitty keyboard flags and device attributes.
    c.dec.set_expect_replies(owner);
}

// DOS's console device in video memory: teletype output with tabs to the next
// multiple of 8.
void screenconout(Console& c, int ch) {
    if ((ch & 0xFF) == 9) {
        do
            teletype(c, ' ');
        while (c.col % 8 != 0);
    } else {
        teletype(c, ch);
    }
}

}  // namespace con
