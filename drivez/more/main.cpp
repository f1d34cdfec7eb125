// MORE.COM: MORE < file (or at the end of a pipe) shows its standard input one screen
// at a time: after each 24 rows of the 80 x 25 screen "-- More --" waits for a key
// (Ctrl+C ends it), read from the console while the text comes from the redirection.
// Lines longer than the screen is wide take the rows they wrap to; tabs stop every 8
// columns. Output that is no terminal (MORE > file) is written through without a stop.
#include <unistd.h>

#include <string>

#include "drivez/common/progutil.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"

namespace {

enum { ROWS = 24, COLS = 80 };
const char kPrompt[] = "-- More --";

struct Pager {
    bool stop;         // wait for a key after each screen
    int row = 0, col = 0;
    std::string out;   // what goes out before the next wait

    void flush() {
        progutil::write_handle(1, out);
        out.clear();
    }
    // A screen is full: the prompt, a key, the prompt wiped out again.
    void wait() {
        if (!stop)
            return;
        out += kPrompt;
        flush();
        uint16_t key = bios_readkey();
        if ((key & 0xFF) == 3) {
            progutil::say("^C\r\n");
            mach_exit(0);
        }
        out += "\r          \r";
        row = 0;
    }
    void newrow() {
        col = 0;
        if (++row >= ROWS)
            wait();
    }
    void put(char c) {
        switch (c) {
            case '\n':
                out += c;
                newrow();
                return;
            case '\r':
                out += c;
                col = 0;
                return;
            case '\t': {
                int next = (col / 8 + 1) * 8;
                if (next > COLS)
                    next = COLS;
                out.append(static_cast<size_t>(next - col), ' ');
                col = next;
                break;
            }
            default:
                out += c;
                ++col;
                break;
        }
        if (col >= COLS)
            newrow();  // the screen wraps the line onto the next row
    }
};

}  // namespace

int main() {
    mach_keysfromconsole();
    mach_start(MACH_TTY);
    Pager p;
    p.stop = isatty(1) && (isatty(0) || isatty(2));
    char buf[4096];
    for (;;) {
        unsigned got = 0;
        if (dos_read(0, buf, sizeof buf, &got) != 0 || got == 0)
            break;
        bool end = false;
        for (unsigned i = 0; i < got && !end; ++i) {
            if (buf[i] == 0x1A)
                end = true;
            else
                p.put(buf[i]);
        }
        p.flush();
        if (end)
            break;
    }
    p.flush();
    mach_exit(0);
}
