// FIND.COM: FIND [/V] [/C] [/N] "string" [[d:][path]filename ...] writes the lines of the
// files (or of its standard input) that hold the string, case as typed: /V the lines
// that do not, /C only their count, /N each with its line number. Each file's lines
// follow a line "---------- NAME". A quote within the string is typed twice.
// Exit code 0 when some line was found, 1 when none, 2 after an error.
#include <string>
#include <vector>

#include "drivez/common/filters.h"
#include "drivez/common/progutil.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"

int main(int argc, char** argv) {
    mach_start(MACH_TTY);
    filters::FindArgs a;
    std::string bad = filters::find_args(progutil::command_tail(argc, argv), &a);
    if (!bad.empty()) {
        progutil::say(bad + "\r\n");
        mach_exit(2);
    }
    long found = 0;
    bool error = false;
    std::string out;
    if (a.files.empty()) {
        std::string text;
        if (!progutil::read_handle(0, &text)) {
            progutil::say("FIND: Read error in input\r\n");
            mach_exit(2);
        }
        found = filters::find_lines(a, text, &out);
        if (a.count)
            out += std::to_string(found) + "\r\n";
    }
    for (const std::string& f : a.files) {
        std::string name = progutil::upper(f);
        int h;
        if (dos_open(f.c_str(), DOSOPEN_READ, &h) != 0) {
            progutil::write_handle(1, out);
            out.clear();
            progutil::say("FIND: File not found " + name + "\r\n");
            error = true;
            continue;
        }
        std::string text;
        bool ok = progutil::read_handle(h, &text);
        dos_close(h);
        if (!ok) {
            progutil::write_handle(1, out);
            out.clear();
            progutil::say("FIND: Read error in " + name + "\r\n");
            error = true;
            continue;
        }
        std::string lines;
        long n = filters::find_lines(a, text, &lines);
        found += n;
        out += "\r\n---------- " + name;
        out += a.count ? ": " + std::to_string(n) + "\r\n" : "\r\n" + lines;
    }
    if (!progutil::write_handle(1, out)) {
        progutil::say("FIND: Write error\r\n");
        mach_exit(2);
    }
    mach_exit(error ? 2 : found ? 0 : 1);
}
