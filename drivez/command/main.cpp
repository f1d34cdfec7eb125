// COMMAND.COM, the machine's command processor: "COMMAND /C line" carries out one
// line (and the batch file it may start); without /C it reads lines at the DOS
// prompt until EXIT (or the end of redirected input).
#include <cstring>
#include <string>

#include "machine/console/console.h"
#include "machine/kernel/dosenv.h"
#include "machine/kernel/doskernel.h"
#include "drivez/command/conio.h"
#include "drivez/command/prompt.h"
#include "drivez/command/shell.h"

namespace {

// The command line back as one text. The machine splits the command tail at blanks
// with double quotes grouping; an argument with blanks in it, or an empty one, came
// from quotes and gets them back.
// A single argument after /C (as a host caller would give it) is the line itself.
std::string rejoin(int argc, char** argv, int from, const char* first) {
    std::string line = first;
    if (line.empty() && from == argc - 1)
        return argv[from];
    for (int i = from; i < argc; ++i) {
        if (!line.empty())
            line += ' ';
        const char* a = argv[i];
        if (!*a || std::strpbrk(a, " \t"))
            line += std::string("\"") + a + "\"";
        else
            line += a;
    }
    return line;
}

void interactive() {
    unsigned v = dos_version();
    out_printf("\r\n%s%u.%02u\r\n", DOS_VERSIONTEXT, v & 0xFF, (v >> 8) & 0xFF);
    bool blank = true;
    Shell& sh = shell();
    while (!sh.exiting) {
        if (sh.echo) {
            if (blank && !sh.cleared)
                out_crlf();
            show_prompt();
        }
        sh.cleared = false;
        char buf[LINE_MAX + 1];
        int n = in_line(buf, LINE_MAX, out_column(), &sh.tmpl);
        if (n < 0) {
            if (!in_is_console())
                break;
            blank = false;
            continue;
        }
        std::string line(buf, static_cast<size_t>(n));
        run_line(line);
        run_batches(0);
        blank = line.find_first_not_of(" \t") != std::string::npos;
    }
}

}  // namespace

// The command tail as DOS passed it (the machine hands its own programs the tail
// unsplit): " /C line" runs the line exactly as typed, quotes and blanks included.
bool tail_line(std::string* line) {
    const char* tail = mach_setting("DOSTAIL");
    if (!tail)
        return false;
    std::string t = tail;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
        if (i + 1 < t.size() && t[i] == '/' && (t[i + 1] == 'c' || t[i + 1] == 'C')) {
            i += 2;
            while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
                ++i;
            *line = t.substr(i);
            return true;
        }
        if (i < t.size() && t[i] != '/')
            return false;  // not a switch: no /C before the text
        while (i < t.size() && t[i] != ' ' && t[i] != '\t')
            ++i;  // another switch (/P, /E:n) changes nothing here
    }
    return false;
}

int main(int argc, char** argv) {
    mach_start(MACH_TTY);
    std::string tailcmd;
    if (tail_line(&tailcmd)) {
        run_line(tailcmd);
        run_batches(0);
        dos_leaveenv(shell().env);   // for the boot of a session
        mach_exit(0);
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '/' && (a[1] == 'c' || a[1] == 'C')) {
            std::string line = rejoin(argc, argv, i + 1, a + 2);
            run_line(line);
            run_batches(0);
            dos_leaveenv(shell().env);
            mach_exit(0);
        }
        // Anything else (the directory of COMMAND.COM, /P, /E:n) changes nothing here.
    }
    interactive();
    mach_exit(0);
}
