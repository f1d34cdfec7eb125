/*
 * Carries out the commands that the shell handles itself rather than by starting a program.
 * run_builtin looks a name up in kBuiltins and passes the matching handler the tail, the text
 * after the command word with its separator still in front, which the handler splits by its own
 * rules. Handlers return no status; a bad argument or a failed DOS call shows up as a message. IF,
 * FOR and CALL hand part of their tail back to the shell to be run, so a handler can be entered
 * again before an outer one has finished. What outlives a command is kept in shell(), in the
 * environment or in the batch state.
 */
#include "drivez/command/builtins.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "drivez/command/batch.h"
#include "drivez/command/conio.h"
#include "drivez/command/copycmd.h"
#include "drivez/command/dircmd.h"
#include "drivez/command/filecmds.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/parse.h"
#include "drivez/command/prompt.h"
#include "drivez/command/run.h"
#include "drivez/command/shell.h"
#include "drivez/common/progutil.h"

namespace {

// The states of BREAK and VERIFY. on_off reports and sets them; no other command here reads them,
// so setting one does not change how the others work.
bool g_break = false;
bool g_verify = false;

// Narrows the range from a up to, not including, b from both ends. A string of blanks alone ends
// with a equal to b and gives an empty string, which the handlers use to tell a blank tail from a
// real argument.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// The first word of a tail (its only argument for most commands).
std::string first_word(const std::string& tail) {
    std::vector<std::string> w = split_words(tail);
    return w.empty() ? std::string() : w[0];
}

// Without a word the state is shown; a word other than ON or OFF, in either case, leaves the flag
// as it was. Words after the first are ignored.
void on_off(const char* what, bool* flag, const std::string& tail) {
    std::string w = upper(first_word(tail));
    if (w.empty())
        out_printf("%s is %s\r\n", what, *flag ? "on" : "off");
    else if (w == "ON")
        *flag = true;
    else if (w == "OFF")
        *flag = false;
    else
        err_line("Must specify ON or OFF");
}

void cmd_cd(const std::string& tail) {
    std::string arg = first_word(tail);
    // No argument, or a drive alone, asks for the current directory instead of changing it.
    // path_drive counts from 0 and the DOS call from 1: for "B:" drive is 1, dos_getcwd gets 2,
    // and 'A' + 1 prints the letter B.
    if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
        int drive = path_drive(arg);
        char dir[128] = {};
        if (drive < 0 || dos_getcwd(drive + 1, dir) != 0) {
            err_line(progutil::kBadDrive);
            return;
        }
        out_printf("%c:\\%s\r\n", 'A' + drive, dir);
        return;
    }
    // Tested before the change so that a bad drive gets its own message and is not reported as an
    // invalid directory.
    if (path_drive(arg) < 0) {
        err_line(progutil::kBadDrive);
        return;
    }
    if (dos_chdir(arg.c_str()) != 0)
        err_line("Invalid directory");
}

void cmd_md(const std::string& tail) {
    std::string arg = first_word(tail);
    if (arg.empty()) {
        err_line("Required parameter missing");
        return;
    }
    if (dos_mkdir(arg.c_str()) != 0)
        err_line("Unable to create directory");
}

void cmd_rd(const std::string& tail) {
    std::string arg = first_word(tail);
    if (arg.empty()) {
        err_line("Required parameter missing");
        return;
    }
    if (dos_rmdir(arg.c_str()) != 0)
        err_line("Invalid path, not directory,\r\nor directory not empty");
}

void cmd_cls(const std::string&) {
    // As DOS does with ANSI.SYS: clear the screen and home the cursor.
    out_puts("\x1b[2J\x1b[H");
    shell().cleared = true;
}

void cmd_echo(const std::string& tail) {
    if (tail.empty()) {
        out_printf("ECHO is %s\r\n", shell().echo ? "on" : "off");
        return;
    }
    // The character right after ECHO is dropped whatever it is. A tail of "." therefore leaves
    // rest empty and prints a blank line, and ".ON" prints ON, because only a space or tab leads
    // to the test for ON and OFF.
    char sep = tail[0];
    std::string rest = tail.substr(1);
    if (sep == ' ' || sep == '\t') {
        size_t i = 0;
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
            ++i;
        rest = rest.substr(i);
        // The trimmed upper-case copy serves the test alone; rest is what gets printed, with its
        // case and trailing blanks intact.
        std::string w = upper(trim(rest));
        if (w.empty()) {
            out_printf("ECHO is %s\r\n", shell().echo ? "on" : "off");
            return;
        }
        if (w == "ON" || w == "OFF") {
            shell().echo = w == "ON";
            return;
        }
    }
    out_line(rest);
}

void cmd_set(const std::string& tail) {
    std::string t = skip_delims(tail);
    if (trim(t).empty()) {
        for (const std::string& e : shell().env)
            out_line(e);
        return;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
        err_line("Syntax error");
        return;
    }
    // The name is trimmed and folded, the value is taken exactly as typed: "foo = bar" sets FOO to
    // " bar", with the blank. Only the first '=' divides them, so a value may hold more of them.
    std::string name = upper(trim(t.substr(0, eq)));
    env_set(name, t.substr(eq + 1));
}

void cmd_path(const std::string& tail) {
    // "PATH ;" (a semicolon of its own) clears the path: it is no separator here.
    size_t i = 0;
    while (i < tail.size() && is_delim(tail[i]) && tail[i] != ';')
        ++i;
    std::string t = trim(tail.substr(i));
    if (t.empty()) {
        // A PATH that is not set and one that is set but empty both show as "No Path", so the
        // result of "PATH ;" reads the same either way.
        const char* p = env_get("PATH");
        if (p && *p)
            out_printf("PATH=%s\r\n", p);
        else
            out_line("No Path");
        return;
    }
    if (t == ";") {
        env_set("PATH", "");
        return;
    }
    env_set("PATH", t[0] == '/' ? t : upper(t));
}

void cmd_prompt(const std::string& tail) {
    // Unlike PATH, the text is not trimmed at its end or folded here, since blanks and case are
    // part of what the prompt shows.
    std::string t = skip_delims(tail);
    env_set("PROMPT", t);
}

void cmd_ver(const std::string&) {
    unsigned v = dos_version();
    // The major version is in the low byte and the minor in the next one, printed with two digits:
    // 0x1E03 gives 3 and 30, shown as 3.30.
    out_printf("\r\n%s%u.%02u\r\n", DOS_VERSIONTEXT, v & 0xFF, (v >> 8) & 0xFF);
}

void cmd_vol(const std::string& tail) {
    std::string arg = first_word(tail);
    int drive = path_drive(arg);
    char label[16] = {};
    if (drive < 0 || dos_getlabel(drive + 1, label) != 0) {
        err_line(progutil::kBadDrive);
        return;
    }
    out_crlf();
    if (label[0])
        out_printf(" Volume in drive %c is %s\r\n", 'A' + drive, label);
    else
        out_printf(" Volume in drive %c has no label\r\n", 'A' + drive);
}

void cmd_ctty(const std::string& tail) {
    std::string dev = upper(first_word(tail));
    if (dev.empty()) {
        err_line("Required parameter missing");
        return;
    }
    // "CON:" and "CON" name the same device, so one final colon is removed before the comparison.
    // Choosing CON changes nothing.
    if (!dev.empty() && dev.back() == ':')
        dev.pop_back();
    // The console is the only terminal the machine has.
    if (dev != "CON")
        err_line("Invalid device");
}

void cmd_exit(const std::string&) {
    // Setting exiting also stops a FOR that is running this command, which looks at the flag after
    // each item; the batch files are ended here so that they supply no more lines.
    shell().exiting = true;
    batch_end_all();
}

void cmd_pause(const std::string&) {
    out_puts("Strike a key when ready . . . ");
    if (in_key() == 3)
        batch_break();   // Ctrl+C: the way out of a batch file that waits here
    else
        out_crlf();
}

void cmd_rem(const std::string&) {}

// --- Date and time ------------------------------------------------------------

bool read_numbers(const std::string& s, const char* seps, int* v, int maxn, int* count,
                  std::string* rest) {
    // Collects up to maxn unsigned numbers, each followed by at most one character of seps, and
    // leaves the trimmed remainder in rest. The callers decide whether a remainder is allowed. The
    // entries of v beyond count are not touched, so a caller that wants defaults must fill them
    // first.
    size_t i = 0;
    int n = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    while (n < maxn) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            break;
        long x = 0;
        int digits = 0;
        // Five digits at most keep x within 99999. Further digits stay in the remainder: "1234567"
        // gives 12345 and "67", which both callers then refuse.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 5) {
            x = x * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        v[n++] = static_cast<int>(x);
        // A separator is consumed only while there is room for another number. After the last one
        // it stays in the remainder, so the date "1-2-90-" is refused, while "12:" passes as a
        // time with one number.
        if (i < s.size() && std::strchr(seps, s[i]) && n < maxn)
            ++i;
        else
            break;
    }
    *count = n;
    *rest = trim(s.substr(i));
    return n > 0;
}

// Takes month, day and year, all three required with nothing after them. The month and day are not
// checked here; dos_setdate refuses impossible ones through its result.
bool set_date(const std::string& text) {
    int v[3] = {};
    int n = 0;
    std::string rest;
    if (!read_numbers(text, "-/.", v, 3, &n, &rest) || n != 3 || !rest.empty())
        return false;
    // Two-digit years cover 1980 to 2079: 85 becomes 1985 and 24 becomes 2024. A year from 100 to
    // 1979 is left as typed and fails the range test.
    int year = v[2];
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;
    if (year < 1980 || year > 2099)
        return false;
    return dos_setdate(year, v[0], v[1]) == 0;
}

// One number is enough: minutes, seconds and hundredths that are not given stay 0 from the
// initialised array. Ranges other than the 12-hour one are left to dos_settime.
bool set_time(const std::string& text) {
    int v[4] = {};
    int n = 0;
    std::string rest;
    if (!read_numbers(text, ":.", v, 4, &n, &rest))
        return false;
    std::string r = upper(rest);
    int h = v[0];
    if (r == "A" || r == "AM" || r == "P" || r == "PM") {
        if (h < 1 || h > 12)
            return false;
        // The remainder turns 12 into 0 before the afternoon's 12 is added: 12a gives 0, 12p gives
        // 12, and 1:30p gives 13:30.
        h %= 12;
        if (r[0] == 'P')
            h += 12;
    } else if (!r.empty()) {
        return false;
    }
    return dos_settime(h, v[1], v[2], v[3]) == 0;
}

// A valid argument sets the value and returns without a question. With no argument the current
// value is shown first, with a bad one the error, and both then go on to the prompt.
void date_or_time(const std::string& tail, bool date) {
    std::string arg = trim(skip_delims(tail));
    if (arg.empty()) {
        if (date) {
            out_printf("Current date is %s\r\n", date_text().c_str());
        } else {
            int h, m, s, hs;
            dos_gettime(&h, &m, &s, &hs);
            out_printf("Current time is %2d:%02d:%02d.%02d\r\n", h, m, s, hs);
        }
    } else if (date ? set_date(arg) : set_time(arg)) {
        return;
    } else {
        err_line(date ? "Invalid date" : "Invalid time");
    }
    // Asks again after each invalid entry. An empty line, or a negative result from in_line,
    // leaves the date or time unchanged.
    for (;;) {
        out_puts(date ? "Enter new date (mm-dd-yy): " : "Enter new time: ");
        char buf[LINE_MAX + 1];
        LineTemplate t{};
        int n = in_line(buf, LINE_MAX, out_column(), &t);
        if (n < 0)
            return;
        std::string a = trim(buf);
        if (a.empty())
            return;
        if (date ? set_date(a) : set_time(a))
            return;
        err_line(date ? "Invalid date" : "Invalid time");
    }
}

void cmd_date(const std::string& tail) {
    date_or_time(tail, true);
}

void cmd_time(const std::string& tail) {
    date_or_time(tail, false);
}

// --- Batch commands -------------------------------------------------------------

void cmd_goto(const std::string& tail) {
    // Typed outside a batch file, GOTO does nothing and gives no message.
    if (batch_depth() == 0)
        return;
    std::string label = skip_delims(tail);
    // One leading colon is dropped, so "GOTO :end" and "GOTO end" look for the same label.
    if (!label.empty() && label[0] == ':')
        label = label.substr(1);
    if (trim(label).empty()) {
        err_line("Label not found");
        batch_end_all();
        return;
    }
    // The result can be ignored, because batch_goto itself reports a missing label and ends the
    // batch file.
    batch_goto(label);
}

void cmd_shift(const std::string&) {
    batch_shift();
}

void cmd_call(const std::string& tail) {
    std::string line = skip_delims(tail);
    if (trim(line).empty())
        return;
    run_called(line);
}

// IF [NOT] ERRORLEVEL n cmd | IF [NOT] EXIST file cmd | IF [NOT] s1==s2 cmd
void cmd_if(const std::string& tail) {
    // i is the one reading position in the tail; skip and word capture it by reference and move it
    // on, so the order of the calls below is the order of the syntax.
    size_t i = 0;
    auto skip = [&] {
        while (i < tail.size() && is_delim(tail[i]))
            ++i;
    };
    auto word = [&] {
        skip();
        size_t a = i;
        while (i < tail.size() && !is_delim(tail[i]))
            ++i;
        return tail.substr(a, i - a);
    };
    bool negate = false;
    // Remembers where the condition starts, moved past NOT if that is present, so that a string
    // comparison can read the same text again by other rules.
    size_t save = i;
    std::string w = word();
    if (same_text(w, "NOT")) {
        negate = true;
        save = i;
        w = word();
    }
    bool result;
    if (same_text(w, "ERRORLEVEL")) {
        std::string n = word();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) {
            err_line("Syntax error");
            return;
        }
        // True for the given code and every higher one: with a return code of 2, ERRORLEVEL 1 and
        // ERRORLEVEL 2 both hold. Batch files must therefore test the highest code first.
        result = shell().retcode >= std::atoi(n.c_str());
    } else if (same_text(w, "EXIST")) {
        std::string f = word();
        if (f.empty()) {
            err_line("Syntax error");
            return;
        }
        if (is_device_name(f)) {
            // "IF EXIST DIR\NUL" asks whether the directory exists.
            std::string d = dir_part(f);
            // A device answers in whatever directory it is named, so only the directory part is
            // tested; a bare device name is true.
            result = d.empty() || is_directory(d);
        } else {
            std::vector<Found> found;
            find_all(f, 0, &found);
            result = !found.empty();
        }
    } else {
        // A string comparison: s1 ends at "==" or a delimiter.
        i = save;
        skip();
        size_t a = i;
        while (i < tail.size() && !is_delim(tail[i]) && tail.compare(i, 2, "==") != 0)
            ++i;
        std::string s1 = tail.substr(a, i - a);
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        // At the end of the tail compare sees an empty piece, which differs from "==", so a
        // missing operator ends as a syntax error and not in a read past the end.
        if (tail.compare(i, 2, "==") != 0) {
            err_line("Syntax error");
            return;
        }
        i += 2;
        while (i < tail.size() && tail[i] == '=')
            ++i;
        std::string s2 = word();
        // This comparison heeds case, unlike the keywords: "A" and "a" differ.
        result = s1 == s2;
    }
    skip();
    std::string cmd = tail.substr(i);
    // The command is required even when the condition is false, so a malformed IF is reported on
    // either outcome.
    if (trim(cmd).empty()) {
        err_line("Syntax error");
        return;
    }
    if (result != negate)
        run_command(cmd);
}

// FOR %V IN (set) DO command (%%V in a batch file, where the %% has become % by now).
void cmd_for(const std::string& tail) {
    // A FOR reached from the body of another, directly or through an IF, comes back here while the
    // flag is still set and is refused.
    if (shell().in_for) {
        err_line("FOR cannot be nested");
        return;
    }
    size_t i = 0;
    while (i < tail.size() && is_delim(tail[i]))
        ++i;
    if (i + 1 >= tail.size() || tail[i] != '%' || is_delim(tail[i + 1])) {
        err_line("Syntax error");
        return;
    }
    // The variable is the percent sign and exactly one character, matched later with its case:
    // "%f" does not replace "%F".
    std::string var = tail.substr(i, 2);
    i += 2;
    auto word = [&] {
        while (i < tail.size() && is_delim(tail[i]))
            ++i;
        size_t a = i;
        // Stopping at '(' lets "IN(a b)" be read without a blank before the set.
        while (i < tail.size() && !is_delim(tail[i]) && tail[i] != '(')
            ++i;
        return tail.substr(a, i - a);
    };
    if (!same_text(word(), "IN")) {
        err_line("Syntax error");
        return;
    }
    while (i < tail.size() && is_delim(tail[i]))
        ++i;
    if (i >= tail.size() || tail[i] != '(') {
        err_line("Syntax error");
        return;
    }
    // The set ends at the first ')', so an item cannot contain one.
    size_t close = tail.find(')', i);
    if (close == std::string::npos) {
        err_line("Syntax error");
        return;
    }
    std::vector<std::string> set = split_plain(tail.substr(i + 1, close - i - 1));
    i = close + 1;
    if (!same_text(word(), "DO")) {
        err_line("Syntax error");
        return;
    }
    while (i < tail.size() && is_delim(tail[i]))
        ++i;
    std::string body = tail.substr(i);
    if (trim(body).empty()) {
        err_line("Syntax error");
        return;
    }
    // The whole list is built before the first command runs; files that the commands create,
    // rename or delete do not alter which items follow.
    std::vector<std::string> items;
    for (const std::string& s : set) {
        // An item without wildcards is taken as typed, whether or not such a file exists, while a
        // pattern that matches nothing adds no item.
        if (!has_wild(s)) {
            items.push_back(s);
            continue;
        }
        std::vector<Found> found;
        find_all(s, 0, &found);
        for (const Found& f : found)
            items.push_back(upper(dir_part(s)) + f.name);
    }
    // Set only once the syntax has been accepted; the error returns above would otherwise leave
    // FOR refused from then on.
    shell().in_for = true;
    for (const std::string& item : items) {
        std::string cmd;
        // Copies the body, putting the item in place of each occurrence of the variable: with "%f"
        // and A.TXT, "TYPE %f" becomes "TYPE A.TXT". The inserted text is not scanned again, so an
        // item that holds "%f" itself is not expanded further.
        for (size_t k = 0; k < body.size();) {
            if (body.compare(k, 2, var) == 0) {
                cmd += item;
                k += 2;
            } else {
                cmd += body[k++];
            }
        }
        // Each expanded command is shown after a prompt as if it had been typed, unless ECHO is
        // off. The flag is read for each item, so an ECHO OFF in the body takes effect from the
        // next one.
        if (shell().echo) {
            out_crlf();
            show_prompt();
            out_line(cmd);
        }
        run_command(cmd);
        if (shell().exiting)
            break;
    }
    shell().in_for = false;
}

struct Builtin {
    const char* name;
    void (*fn)(const std::string&);
};

// Names are stored in upper case and matched exactly. Two names for one command, such as CD and
// CHDIR, are two entries with the same function, and a new command needs only its entry here to be
// known to both lookups below.
const Builtin kBuiltins[] = {
    {"BREAK", [](const std::string& t) { on_off("BREAK", &g_break, t); }},
    {"CALL", cmd_call},
    {"CD", cmd_cd},
    {"CHDIR", cmd_cd},
    {"CLS", cmd_cls},
    {"COPY", cmd_copy},
    {"CTTY", cmd_ctty},
    {"DATE", cmd_date},
    {"DEL", cmd_del},
    {"DIR", cmd_dir},
    {"ECHO", cmd_echo},
    {"ERASE", cmd_del},
    {"EXIT", cmd_exit},
    {"FOR", cmd_for},
    {"GOTO", cmd_goto},
    {"IF", cmd_if},
    {"MD", cmd_md},
    {"MKDIR", cmd_md},
    {"PATH", cmd_path},
    {"PAUSE", cmd_pause},
    {"PROMPT", cmd_prompt},
    {"REM", cmd_rem},
    {"REN", cmd_ren},
    {"RENAME", cmd_ren},
    {"RD", cmd_rd},
    {"RMDIR", cmd_rd},
    {"SET", cmd_set},
    {"SHIFT", cmd_shift},
    {"TIME", cmd_time},
    {"TYPE", cmd_type},
    {"VER", cmd_ver},
    {"VERIFY", [](const std::string& t) { on_off("VERIFY", &g_verify, t); }},
    {"VOL", cmd_vol},
};

}  // namespace

// The comparison heeds case, so name must already be in upper case; "dir" is not found.
int is_builtin(const char* name) {
    for (const Builtin& b : kBuiltins)
        if (std::strcmp(b.name, name) == 0)
            return 1;
    return 0;
}

// The result tells only whether the name is in the table. A command that failed and printed an
// error still gives true, and false means that nothing was run.
bool run_builtin(const std::string& name, const std::string& tail) {
    for (const Builtin& b : kBuiltins)
        if (name == b.name) {
            b.fn(tail);
            return true;
        }
    return false;
}
