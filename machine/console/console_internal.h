// The console's own parts, shared by its modes: the console's record and the one small
// interface each mode fills (owner of the terminal, a program on someone else's
// terminal, headless for the unit tests), one file each.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/console/keydecode.h"
#include "machine/console/render.h"

namespace con {

struct Console;

// What differs between the modes. A mode that holds a terminal starts by taking it
// (taketerminal) and shows video memory on it or writes console output to it as text.
struct ConsoleMode {
    int mode;             // MACH_OWNER, MACH_TTY or MACH_HEADLESS
    bool terminal;        // it holds a terminal (while held)
    bool keyprotocol;     // it sets the terminal's input protocol (kitty flags, keypad, mouse)
    void (*start)(Console& c);             // mach_start: take what the mode needs
    void (*keys)(Console& c);              // hand on the keys the decoder made
    void (*show)(Console& c, bool force);  // video memory to what shows it
    void (*conout)(Console& c, int ch);    // one character of DOS console output
    void (*resized)(Console& c);           // the terminal's size changed (or null)
    void (*bell)(Console& c);              // the bell on the terminal (with M() held)
};
extern const ConsoleMode ownermode, ttymode, headlessmode;
// A program on someone else's terminal while it draws a DOS program's screen there
// (mach_drawbegin): video memory drawn as the owner draws it, keys as in ttymode.
extern const ConsoleMode ttydrawmode;

enum { KEYBUF = 15 };  // the BIOS keyboard buffer holds 15 keys

uint8_t* videoblock();

struct Console {
    int mode = -1;  // not started
    const ConsoleMode* ops = &headlessmode;  // what the mode does
    uint8_t* block = videoblock();  // the adapter's 32 KB
    uint8_t* vram = block;          // the page shown: 4000 bytes of it
    int page = 0;
    bool brightbg = false;          // bit 7 a bright background (10h AX=1003h BL=0)
    int row = 0, col = 0;
    int cstart = 6, cend = 7;
    bool shown = true;  // mach_setcursorvisible
    int vmode = 3;
    int initmode = 3;  // the adapter fitted (DOSVIDEO): 3 colour, 7 monochrome
    int border = 0;
    bool quiet = false;
    std::deque<uint16_t> keys;
    const KeyStore* store = nullptr;  // a DOS program's own key buffer, while one runs
    mouse_sink mouse = nullptr;
    bool mousing = false;             // the terminal sends its mouse reports
    uint8_t shift = 0;
    kbd_hook hook = nullptr;
    idle_hook idle = nullptr;
    wait_hook waiting = nullptr;
    unsigned long delivered = 0;  // keys delivered by the keyboard interrupt so far
    int bells = 0;
    KeyDecoder dec;
    std::vector<DecodedKey> decoded;
    std::deque<DecodedKey> backlog;
    input_sink sink = nullptr;
    void* sinkctx = nullptr;
    ReplyFilter replies;       // the terminal's answers kept from a child program
    bool eof = false;          // the terminal's input has ended
    // Owner mode: the renderer and what it sends; tty and owner: the terminal held.
    Renderer rend;
    std::string out;
    bool held = false;         // the terminal is ours (not suspended)
    bool small = false;        // the terminal is smaller than the screen (owner mode)
    bool colourless = false;   // the terminal shows no colour (NO_COLOR, or terminfo)
    long long esc_since = 0;   // when the decoder began holding bytes (ms)
    // Resident keyboard handlers, the first installed first; how deep in them we are;
    // the keys they kept; the terminal's bytes of a key still being decoded for them.
    std::vector<kbd_hook> residents;
    int inres = 0;
    unsigned long reskept = 0;
    bool resdone = false;           // a resident handler kept a key and is done with it
    resident_hook onresident = nullptr;
    std::string rawheld;
    // Paced updates (owner mode): at most one a frame; an update asked for sooner is
    // pending and goes out at the end of the frame, by the pacer thread if the program
    // does not call again meanwhile.
    long long sent_us = -1000000;  // when the last update was sent
    bool pending = false;
    bool pacer = false;        // the pacer thread runs
    bool watching = false;     // video memory changes behind the console's back: drawn
                               // at each frame by the pacer (mach_watchvideo)
    long long pumped_us = -1000000;  // when bios_keyready last read the terminal
    // Drawing on someone else's terminal (mach_drawbegin): how deep the calls are, and
    // whether a program started meanwhile has the terminal (drawing resumes after it).
    int drawdepth = 0;
    bool drawpaused = false;
};

// The renderer, its output and the terminal's writes are shared with the pacer thread.
std::mutex& M();
std::condition_variable& CV();

enum : long long { FRAME_US = 16667 };   // about 60 updates a second
enum : long long { KEYPOLL_US = 1000 };  // bios_keyready reads the terminal at most this often

inline long long now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

enum { ESC_WAIT_MS = 25 };

inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Console& C();
// What every mode stands on (console.cpp).
void deliver(Console& c, uint16_t key, uint8_t shift);  // the keyboard interrupt
void queuekeys(Console& c);        // the decoded keys into the backlog, then the buffer
void deliverkeys(Console& c);      // the decoded keys straight to the keyboard interrupt
void screenconout(Console& c, int ch);  // console output into video memory
void watchvideo(Console& c, bool on);      // see mach_watchvideo (owner mode)
void taketerminal(Console& c, bool owner);  // raw mode (owner) or input only, and held
[[noreturn]] void input_gone();

}  // namespace con
