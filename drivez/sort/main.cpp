// SORT.COM: SORT [/R] [/+n] reads its standard input, sorts the lines and writes them to
// its standard output: in character order with lower and upper case alike, from column
// n on (1 unless given; a shorter line sorts as empty), /R in reverse. Lines that sort
// alike keep their order.
#include <string>
#include <vector>

#include "drivez/common/filters.h"
#include "drivez/common/progutil.h"
#include "machine/console/console.h"

int main(int argc, char** argv) {
    mach_start(MACH_TTY);
    filters::SortArgs a;
    std::string bad = filters::sort_args(progutil::command_tail(argc, argv), &a);
    if (!bad.empty()) {
        progutil::say(bad + "\r\n");
        mach_exit(1);
    }
    std::string text;
    if (!progutil::read_handle(0, &text)) {
        progutil::say("SORT: Read error\r\n");
        mach_exit(1);
    }
    std::vector<std::string> lines = progutil::text_lines(text);
    filters::sort_lines(&lines, a);
    std::string out;
    for (const std::string& l : lines) {
        out += l;
        out += "\r\n";
    }
    if (!progutil::write_handle(1, out)) {
        progutil::say("SORT: Write error\r\n");
        mach_exit(1);
    }
    mach_exit(0);
}
