// The console of a program on someone else's terminal (the command processor under the
// shell): console output goes to the terminal as text, keys are read from it; video
// memory is the program's own and shown nowhere.
#include "machine/console/console_internal.h"
#include "machine/console/cp437.h"
#include "machine/console/term.h"

namespace con {
namespace {

void tty_write(const char* s, size_t n) {
    term_write(s, n);
}

// Console output on someone else's terminal: the text as UTF-8, controls as they are.
// Plain text goes out in UTF-8 where the locale takes it.
bool tty_utf8() {
    static const bool utf8 = term_locale_utf8();
    return utf8;
}

void conout(Console&, int ch) {
    ch &= 0xFF;
    char buf[4];
    int n;
    // ESC passes as it is, so that a program's ANSI sequences (CLS, $e in PROMPT) reach
    // the terminal that shows it, as with ANSI.SYS loaded.
    if (ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13 || ch == 27) {
        if (ch == 7) {
            mach_tone(800, 0);
            return;
        }
        buf[0] = static_cast<char>(ch);
        n = 1;
    } else if (tty_utf8()) {
        n = cp437_utf8(static_cast<uint8_t>(ch), buf);
    } else {
        bool acs;  // plain text has no line-drawing set: ASCII stand-ins only
        buf[0] = cp437_standin(static_cast<uint8_t>(ch), false, &acs);
        n = 1;
    }
    tty_write(buf, static_cast<size_t>(n));
}

void start(Console& c) {
    taketerminal(c, false);
}

void show(Console&, bool) {}

void bell(Console&) {
    term_write("\a", 1);
}

}  // namespace

const ConsoleMode ttymode = {MACH_TTY, true, false, start, queuekeys, show, conout, nullptr, bell};

}  // namespace con
