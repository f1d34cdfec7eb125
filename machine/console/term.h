// The host terminal: raw mode, the alternate screen, the signals that must give the
// terminal back, the size, and waiting for input. The one place that writes to the
// terminal's file descriptor.
#pragma once
#include <cstddef>

// Take the terminal (input fd 0, output fd 1).
// owner != 0: raw mode, alternate screen, no autowrap, application keypad, and the
// queries for the kitty keyboard flags and the device attributes; otherwise (a program on someone else's terminal) only the
// input side: characters one at a time without echo, no signals from the keyboard.
// Installs the handlers that restore the terminal (exit and every signal whose default
// ends the process -- a signal the program was started with ignored stays ignored;
// SIGPIPE and SIGXFSZ are ignored so that the write fails instead; SIGTSTP/SIGCONT give
// it back and take it again). Returns
// 0 when the input is not a terminal (raw mode skipped).
int term_open(int owner);
// Called on a fatal signal once the terminal is given back (the kernel's clean-up).
void term_setsigcleanup(void (*fn)());
// Give the terminal back as it was (idempotent; safe from atexit).
void term_close();
// Take it again after term_close (mach_resume).
void term_reopen();
bool term_active();

// The kitty keyboard protocol was answered: enable disambiguation (CSI > 1 u) and
// pop it again (CSI < u) whenever the terminal is given back.
void term_enable_kitty();

// While a child program gets the terminal's bytes as they are: the keys in their plain
// form (no kitty protocol, normal keypad); off again: the machine's forms. The terminal
// is told with the next write, or before the next wait for input (term_wait), or by
// term_send_keymodes; a change undone before then is never sent.
void term_plain_keys(bool on);
void term_send_keymodes();

// Write to the terminal (retries on EINTR / a full pipe).
void term_write(const char* bytes, size_t n);

// The terminal's size in cells; false (and 80 x 25) when it cannot be asked.
bool term_size(int* cols, int* rows);

int term_infd();
// Read the keys from fd instead of the standard input (before the terminal is opened).
void term_setinfd(int fd);
// The self-pipe that a resize (SIGWINCH) or a continue after a stop writes to, for a
// caller that polls on its own (the machine's load and execute); -1 while the terminal
// is not held. Readable means: call term_wait.
int term_wakefd();

// Files to remove if a signal ends the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT and the
// faults), before the signal takes its course; a normal exit leaves them to their
// owner. Installs the signal handlers if the terminal has not. Only the registering
// process removes them, never a child forked from it. 0, or -1 (no room, bad path).
int term_cleanup_add(const char* path);
void term_cleanup_remove(const char* path);

enum { TERM_INPUT = 1, TERM_RESIZED = 2, TERM_CONTINUED = 4, TERM_EOF = 8 };
// Wait up to timeout_ms (-1: no limit, 0: just look) for input, a resize or a
// continue after a stop. Reads what is there into buf (*got bytes). Returns TERM_*
// bits; 0 on timeout.
int term_wait(int timeout_ms, char* buf, size_t cap, size_t* got);

// TERM names the Linux console (no cursor shapes, its own function-key codes).
bool term_linux_console();
// The locale's character set is UTF-8 (setlocale, nl_langinfo(CODESET)).
bool term_locale_utf8();

// What the terminal can show, decided in one place: refused TERM names (dumb, unset),
// then the terminal's terminfo entry (colours, the alternate screen, line drawing,
// cursor shapes), COLORTERM, NO_COLOR and the locale's character set
// (setlocale and nl_langinfo(CODESET)). A TERM that terminfo does not know is taken as
// one that follows xterm.
enum { TERM_GLYPHS_UTF8 = 0, TERM_GLYPHS_LINES = 1, TERM_GLYPHS_ASCII = 2 };
struct TermProfile {
    const char* refused;  // why a full screen cannot be shown here; null when it can
    bool linux_console;   // its own function-key codes
    int colours;          // the colours terminfo gives it (0: none)
    bool truecolor;       // 24-bit colour (COLORTERM truecolor or 24bit)
    bool mono;            // NO_COLOR, or no colours: attributes as on a monochrome monitor
    bool altscreen;       // an alternate screen to take (smcup, rmcup below)
    bool shapes;          // cursor shapes (DECSCUSR)
    int glyphs;           // UTF-8, or without it the line-drawing set or plain ASCII
    char smcup[48];       // take and give back the alternate screen
    char rmcup[48];
};
TermProfile term_profile();
