// Running programs from the real vantor in an 80 x 25 pseudo-terminal, on temporary
// drives: DOS built-ins and batch files through COMMAND.COM, programs found in the
// current directory and along PATH, the report of how a program ended, the environment
// a program gets, a full-screen program's screen kept afterwards, pipes and
// redirection, and the reference host's overlaid run and hand-over.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/expect.h"
#include "tests/harness/harness.h"
#include "tests/e2e/shellrun.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

std::string readfile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> splitlines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        v.push_back(l);
    }
    return v;
}

class Programs : public e2e::ShellRun {
protected:
    Programs() : ShellRun("/tmp/vantor-exec-e2e-XXXXXX") {}

    e2e::Options options(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), "FULLCOLOR=y");
        return shellOptions(extra);
    }

    // A text file on drive C: (DOS line ends).
    void dosfile(const std::string& rel, const std::vector<std::string>& lines) {
        fs::create_directories(fs::path(drivec + "/" + rel).parent_path());
        std::ofstream f(drivec + "/" + rel, std::ios::binary);
        for (const auto& l : lines)
            f << l << "\r\n";
    }

    // A host script on drive C: that says which file it is.
    void script(const std::string& rel, const std::string& says) {
        std::string p = drivec + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << "#!/bin/sh\necho " << says << " \"$@\"\n";
        chmod(p.c_str(), 0755);
    }

    // The execfix fixture on drive C: as FIX.COM.
    void fixture() {
        fs::copy_file(e2e::fixture("execfix"), drivec + "/fix.com",
                      fs::copy_options::overwrite_existing);
        chmod((drivec + "/fix.com").c_str(), 0755);
    }

    static bool ready(Term& t) {
        return t.started() && t.waitForRow(24, "C>") && t.settle(60);
    }

    // Type a command line and wait until it has run: the line shows on the typing
    // line, and after Enter the next prompt stands alone on the bottom row.
    static bool run(Term& t, const std::string& line, int timeoutMs = 10000) {
        t.send(line);
        if (!t.waitForRow(24, "C>" + line))
            return false;
        t.key(Key::Enter);
        return t.waitFor([&] { return t.rowText(24) == "C>"; }, timeoutMs) && t.settle(60);
    }

    // EXIT, so that the shell ends as users end it (and gives back what the machine
    // session holds).
    static void leave(Term& t) {
        t.send("exit");
        if (t.waitForRow(24, "C>exit")) {
            t.key(Key::Enter);
            t.waitExit();
        }
    }

    // The lowest row whose text is exactly s, or -1.
    static int rowIs(const Term& t, const std::string& s) {
        for (int r = 24; r >= 0; --r)
            if (t.rowText(r) == s)
                return r;
        return -1;
    }

    // The lowest row that contains s, or -1.
    static int rowWith(const Term& t, const std::string& s) {
        for (int r = 24; r >= 0; --r)
            if (t.rowText(r).find(s) != std::string::npos)
                return r;
        return -1;
    }
};

// ---------------------------------------------------------------------------------
TEST_F(Programs, DirAndDirWideThroughCommandCom) {
    dosfile("alpha.txt", {"a"});
    dosfile("beta.txt", {"b"});
    fs::create_directories(drivec + "/sub");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();

    ASSERT_TRUE(run(t, "dir")) << t.dump();
    int typed = rowIs(t, "C>dir");
    ASSERT_GE(typed, 1) << t.dump();
    // The listing under the typed line, as COMMAND.COM wrote it.
    EXPECT_NE(t.rowText(typed + 2).find("Volume in drive C"), std::string::npos) << t.dump();
    EXPECT_NE(t.rowText(typed + 3).find("Directory of  C:\\"), std::string::npos) << t.dump();
    int sub = rowWith(t, "<DIR>");
    int alpha = rowWith(t, "ALPHA    TXT");
    int files = rowWith(t, "File(s)");
    EXPECT_GT(sub, typed) << t.dump();
    EXPECT_GT(alpha, typed) << t.dump();
    EXPECT_GT(files, alpha) << t.dump();
    EXPECT_LT(files, 24);

    ASSERT_TRUE(run(t, "dir/w")) << t.dump();
    int wide = rowIs(t, "C>dir/w");
    ASSERT_GT(wide, typed) << t.dump();
    // Several names on one row, then the count.
    int names = rowWith(t, "ALPHA    TXT");
    ASSERT_GT(names, wide) << t.dump();
    EXPECT_NE(t.rowText(names).find("BETA     TXT"), std::string::npos) << t.dump();
    EXPECT_GT(rowWith(t, "File(s)"), names);
    EXPECT_EQ(t.rowText(24), "C>");
    leave(t);
}

// CLS through COMMAND.COM leaves a clear command screen under the menu bar; COMMAND
// typed at the prompt is an interactive DOS prompt with the template keys, and what it
// showed stays on the command screen after EXIT.
TEST_F(Programs, ClsAndInteractiveCommandProcessor) {
    dosfile("alpha.txt", {"a"});
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "dir")) << t.dump();
    ASSERT_GE(rowWith(t, "ALPHA    TXT"), 0) << t.dump();
    ASSERT_TRUE(run(t, "cls")) << t.dump();
    for (int r = 1; r < 24; ++r)
        EXPECT_EQ(t.rowText(r), "") << r << "\n" << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 0, 0, "Command  Directory")) << t.dump();

    t.send("command");
    ASSERT_TRUE(t.waitForRow(24, "C>command")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("DOS Version")) << t.dump();
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    t.send("echo from inside");
    ASSERT_TRUE(t.waitForRow(24, "C>echo from inside")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(22) == "from inside" && t.rowText(24) == "C>"; }))
        << t.dump();
    // F3 types the last line again.
    t.key(Key::F3);
    ASSERT_TRUE(t.waitForRow(24, "C>echo from inside")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] {
        return t.rowText(22) == "from inside" && t.rowText(19) == "from inside";
    })) << t.dump();
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    t.send("exit");
    ASSERT_TRUE(t.waitForRow(24, "C>exit")) << t.dump();
    t.key(Key::Enter);
    // Back in the shell: its menu bar and prompt, the session above.
    ASSERT_TRUE(t.waitFor([&] { return e2e::textAt(t, 0, 0, "Command  Directory"); })) << t.dump();
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    t.settle(60);
    int ex = rowIs(t, "C>exit");
    ASSERT_GT(ex, 0) << t.dump();
    EXPECT_EQ(t.rowText(ex - 2), "from inside") << t.dump();
    EXPECT_GE(rowWith(t, "DOS Version"), 1) << t.dump();
    EXPECT_FALSE(t.exited());
    leave(t);
}

// .COM before .EXE in the current directory; a batch file through COMMAND.COM (%0 is
// the name it was started under), in the current directory and along PATH.
TEST_F(Programs, WhichProgramRuns) {
    script("foo.com", "ran FOO.COM");
    script("foo.exe", "ran FOO.EXE");
    dosfile("only.bat", {"@echo off", "echo batch %0 %1"});
    dosfile("bat/onpath.bat", {"@echo off", "echo pathbatch %0"});
    dosfile("foo.txt", {"text"});
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();

    ASSERT_TRUE(run(t, "foo a")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>foo a") + 1), "ran FOO.COM a") << t.dump();

    ASSERT_TRUE(run(t, "only x")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>only x") + 1), "batch ONLY.BAT x") << t.dump();

    ASSERT_TRUE(run(t, "onpath")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>onpath") + 1), "Bad command or file name") << t.dump();
    ASSERT_TRUE(run(t, "path C:\\BAT;Z:\\")) << t.dump();
    ASSERT_TRUE(run(t, "onpath")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>onpath") + 1), "pathbatch C:\\BAT\\ONPATH.BAT") << t.dump();

    // An existing file with another extension is no program.
    ASSERT_TRUE(run(t, "foo.txt")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>foo.txt") + 1), "Bad command or file name") << t.dump();
    leave(t);
}

// PATH is searched only for names of at most 12 characters.
TEST_F(Programs, ThirteenCharacterNameIsNotSearched) {
    script("bin/abcdefgh.com", "ran ABCDEFGH");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "path C:\\BIN")) << t.dump();
    ASSERT_TRUE(run(t, "abcdefgh.com")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>abcdefgh.com") + 1), "ran ABCDEFGH") << t.dump();
    ASSERT_TRUE(run(t, "abcdefghi.com")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>abcdefghi.com") + 1), "Bad command or file name")
        << t.dump();
    leave(t);
}

// How a program ended, under its line: a return code, and Ctrl+C typed while it runs
// (it reaches the program, not the shell).
TEST_F(Programs, ReturnCodeAndCtrlBreak) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();

    ASSERT_TRUE(run(t, "fix exit 3")) << t.dump();
    int r = rowWith(t, "Return Code = 3");
    ASSERT_GT(r, rowIs(t, "C>fix exit 3")) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, r, 0, e2e::Want().ch('R').fg(0).bg(4))) << t.dumpCells(r, 0, 4);

    ASSERT_TRUE(run(t, "fix exit 0")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>fix exit 0") + 1), "");
    EXPECT_EQ(rowIs(t, "C>fix exit 0"), 22) << "nothing reported";

    t.send("fix read");
    ASSERT_TRUE(t.waitForRow(24, "C>fix read")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("ready>")) << t.dump();
    t.send("\x03");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>"; })) << t.dump();
    t.settle(60);
    EXPECT_GT(rowWith(t, "Ctrl-Break Termination"), rowWith(t, "ready>")) << t.dump();
    EXPECT_FALSE(t.exited());

    ASSERT_TRUE(run(t, "fix signal 2")) << t.dump();
    EXPECT_GT(rowWith(t, "Ctrl-Break Termination"), rowIs(t, "C>fix signal 2")) << t.dump();
    leave(t);
}

// Each program starts as the one process of a session of its own, whose controlling
// terminal is the terminal it is on and whose foreground job it is, with the standard
// handles and no other descriptor, no signal held off or ignored, nothing that would end
// it with the shell, and the shell's umask: the first program after start-up as the ones
// after it.
TEST_F(Programs, EachProgramStartsInASessionOfItsOwn) {
    fixture();
    mode_t mask = umask(022);
    umask(mask);
    char um[16];
    std::snprintf(um, sizeof um, "umask %03o", static_cast<unsigned>(mask));
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    // The standard handles, and what the shell itself was given (as any shell, it hands
    // on the descriptors it inherited): none of the shell's own.
    std::string fds = "fds 0 1 2";
    if (DIR* d = opendir("/proc/self/fd")) {
        std::vector<int> given;
        while (dirent* e = readdir(d)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d) && fcntl(fd, F_GETFD) == 0)
                given.push_back(fd);
        }
        closedir(d);
        std::sort(given.begin(), given.end());
        for (int fd : given)
            fds += " " + std::to_string(fd);
    }
    const std::vector<std::string> want = {"leader 1", "foreground 1", "ctty 1", fds,
                                           "blocked 0000000000000000", "ignored 0000000000000000",
                                           "pdeathsig 0", um};
    for (int i = 0; i < 3; ++i) {
        std::string out = root + "/proc" + std::to_string(i) + ".txt";
        ASSERT_TRUE(run(t, "fix proc " + out)) << t.dump();
        EXPECT_EQ(splitlines(readfile(out)), want) << "program " << i;
    }
    leave(t);
}

// A program the host cannot start (its interpreter is missing) is reported as such and
// nothing runs; the programs after it start as usual.
TEST_F(Programs, AProgramThatCannotStartIsReported) {
    fixture();
    {
        std::ofstream(drivec + "/bad.com") << "#!/nonexistent/interpreter\n";
    }
    chmod((drivec + "/bad.com").c_str(), 0755);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(run(t, "bad")) << t.dump();
        EXPECT_EQ(t.rowText(rowIs(t, "C>bad") + 1), "Command failed with error code 2") << t.dump();
        ASSERT_TRUE(run(t, "fix exit 3")) << t.dump();
        EXPECT_GT(rowWith(t, "Return Code = 3"), rowIs(t, "C>fix exit 3")) << t.dump();
    }
    leave(t);
}

// Forty variables set in the shell reach the program in the order SET lists them.
TEST_F(Programs, FortyVariablesInOrder) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        std::string n = "V" + std::to_string(40 - i);
        std::string v = "value" + std::to_string(i);
        ASSERT_TRUE(run(t, "set " + n + "=" + v)) << t.dump();
        want.push_back(n + "=" + v);
    }
    std::string out = root + "/env.txt";
    ASSERT_TRUE(run(t, "fix env " + out)) << t.dump();
    std::vector<std::string> got;
    for (const std::string& l : splitlines(readfile(out)))
        if (l.size() > 1 && l[0] == 'V' && l[1] >= '0' && l[1] <= '9')
            got.push_back(l);
    EXPECT_EQ(got, want);
    leave(t);
}

// A program that moves the cursor and sets colours: its screen stays on the command
// screen afterwards (moved up the one line the next prompt takes), colours and all.
TEST_F(Programs, FullScreenProgramLeavesItsScreen) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "fix screen")) << t.dump();
    // Its rows 4, 5 and 11 (cursor addressed) are now rows 3, 4 and 10.
    EXPECT_TRUE(e2e::textAt(t, 3, 9, "BLUE")) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 3, 9, e2e::Want().ch('B').fg(9).bg(6))) << t.dumpCells(3, 9, 4);
    EXPECT_TRUE(e2e::textAt(t, 10, 2, "end")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 8, 0, "┌─┐│└┘╔═╗░é")) << t.dump();
    // What it wrote at the shell's cursor, in red.
    int red = rowWith(t, "RED plain");
    ASSERT_GT(red, 10) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, red, 0, e2e::Want().ch('R').fg(4))) << t.dumpCells(red, 0, 3);
    // The menu bar is back on row 0, and the prompt on row 24.
    EXPECT_TRUE(e2e::textAt(t, 0, 0, "Command  Directory")) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
    leave(t);
}

TEST_F(Programs, BatchFileWithForIfAndGoto) {
    dosfile("x.txt", {"x"});
    dosfile("flow.bat", {
                            "@echo off",
                            "for %%f in (a b c) do echo item %%f",
                            "if exist x.txt echo has x",
                            "if exist nope.txt echo has nope",
                            "if not exist nope.txt goto skip",
                            "echo not skipped",
                            ":skip",
                            "if \"%1\"==\"go\" echo arg is go",
                            "goto end",
                            "echo never",
                            ":end",
                            "echo done",
                        });
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "flow go")) << t.dump();
    int r = rowIs(t, "C>flow go");
    ASSERT_GE(r, 0) << t.dump();
    std::vector<std::string> got;
    for (int i = r + 1; i < 24 && !t.rowText(i).empty(); ++i)
        got.push_back(t.rowText(i));
    EXPECT_EQ(got, (std::vector<std::string>{"item a", "item b", "item c", "has x", "arg is go",
                                             "done"}))
        << t.dump();
    leave(t);
}

// SORT is drive Z:'s, first on the DOS PATH.
TEST_F(Programs, PipeAndRedirection) {
    dosfile("x", {"pear", "apple", "fig"});
    e2e::Options o = options();
    o.env.push_back("DOSDRIVES=C=" + drivec + ";D=/");
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "type x | sort > y")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>type x | sort > y") + 1), "") << "nothing on the screen";
    EXPECT_EQ(splitlines(readfile(drivec + "/y")),
              (std::vector<std::string>{"apple", "fig", "pear"}));
    ASSERT_TRUE(run(t, "type y")) << t.dump();
    int r = rowIs(t, "C>type y");
    EXPECT_EQ(t.rowText(r + 1), "apple");
    EXPECT_EQ(t.rowText(r + 3), "pear");
    leave(t);
}

// A line for COMMAND.COM reaches it exactly as typed: quotes and runs of blanks stay.
TEST_F(Programs, CommandComGetsTheLineAsTyped) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "echo \"a  b\"   c")) << t.dump();
    EXPECT_EQ(t.rowText(rowIs(t, "C>echo \"a  b\"   c") + 1), "\"a  b\"   c") << t.dump();
    leave(t);
}

// ---------------------------------------------------------------------------------
// Under the reference host: Options Overlaid, a program run by the host while the
// shell is out, the shell back with the host's copy of its state, and F9 handing over
// to the menu program, whose exit code the host ends with.
TEST_F(Programs, HostRunsOverlaidProgramAndHandsOver) {
    fixture();
    std::string menu = root + "/menu.sh";
    std::ofstream(menu) << "#!/bin/sh\necho \"menu $*\" > '" << root << "/menu.out'\nexit 7\n";
    chmod(menu.c_str(), 0755);
    e2e::Options o = options({"DOSMENU=" + menu + " first"});
    o.argv = {e2e::built("vhost"), e2e::built("vantor")};
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();

    // Options, Overlaid.
    t.send("/");
    ASSERT_TRUE(t.waitForText("Run... (F5)")) << t.dump();
    t.send("oo");
    ASSERT_TRUE(t.waitForText("Vantor will be overlaid by external programs.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Press any key"); })) << t.dump();

    // The program runs while the shell is out; the shell starts again afterwards.
    std::string args = root + "/args.txt";
    t.send("fix args " + args + " one \"two three\"");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24).rfind("C>fix args", 0) == 0; })) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return fs::exists(args); }, 10000)) << t.dump();
    ASSERT_TRUE(t.waitForText("If you're not sure how to use Vantor", 10000)) << t.dump();
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_EQ(splitlines(readfile(args)), (std::vector<std::string>{"[one]", "[two three]"}));
    EXPECT_FALSE(t.exited());

    // The state the host kept says the shell is hosted: the memory screen shows the
    // memory an overlaid program gets.
    t.send("/id");
    ASSERT_TRUE(t.waitForText("bytes free (overlaid)")) << t.dump();
    t.key(Key::Esc);
    t.settle(100);

    // F9: the hand-over. The host starts the menu program and ends with its code.
    t.key(Key::F9);
    ASSERT_TRUE(t.waitExit(10000)) << t.dump();
    EXPECT_EQ(t.exitCode(), 7);
    EXPECT_EQ(readfile(root + "/menu.out"), "menu first\n");
    EXPECT_TRUE(e2e::isRestored(t));
}

// Without a host, F9 says the menu program is missing, and Overlaid runs programs with
// the shell resident, saying so once.
TEST_F(Programs, WithoutAHost) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F9);
    ASSERT_TRUE(t.waitForText("TorvMenu is not installed.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("TorvMenu"); })) << t.dump();

    t.send("/");
    ASSERT_TRUE(t.waitForText("Run... (F5)")) << t.dump();
    t.send("oo");
    ASSERT_TRUE(t.waitForText("Vantor will be overlaid by external programs.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Press any key"); })) << t.dump();
    ASSERT_TRUE(run(t, "fix exit 4")) << t.dump();
    EXPECT_GE(rowWith(t, "Vantor lends them its memory"), 0) << t.dump();
    EXPECT_GE(rowWith(t, "Return Code = 4"), 0) << t.dump();
    ASSERT_TRUE(run(t, "fix exit 5")) << t.dump();
    EXPECT_GE(rowWith(t, "Return Code = 5"), 0) << t.dump();
    EXPECT_EQ(t.screenText().find("Vantor lends them its memory"),
              t.screenText().rfind("Vantor lends them its memory"))
        << "said once\n"
        << t.dump();
    leave(t);
}

// The Disk/Mem screen's free memory is the arena's: a DOS program that stays resident
// keeping 64 KB leaves that much less free.
TEST_F(Programs, DiskMemShowsTheMemoryAResidentDosProgramHolds) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/KEEP.COM", drivec + "/KEEP.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    auto freek = [&](int* k) {
        t.send("/");
        if (!t.waitForText("Run... (F5)"))
            return false;
        t.send("id");
        if (!t.waitForText("bytes free (resident)"))
            return false;
        *k = std::atoi(t.rowText(rowWith(t, "bytes free (resident)")).c_str() +
                       t.rowText(rowWith(t, "bytes free (resident)")).find_first_of("0123456789"));
        t.key(Key::Enter);
        return t.waitFor([&] { return !t.contains("bytes free"); });
    };
    int before = 0, after = 0;
    ASSERT_TRUE(freek(&before)) << t.dump();
    t.send("keep");
    ASSERT_TRUE(t.waitForRow(24, "C>keep")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Stay-Resident program should have been executed before Vantor.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Stay-Resident Termination")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>"; })) << t.dump();
    ASSERT_TRUE(freek(&after)) << t.dump();
    EXPECT_GE(before - after, 64) << before << "K before, " << after << "K after";
    EXPECT_LE(before - after, 66) << before << "K before, " << after << "K after";
    leave(t);
}

// A DOS program that asks for more memory than is free while the shell is resident is
// refused it; overlaid (without a host), the shell lends it its own memory, and takes
// it again after: the free memory is what it was.
TEST_F(Programs, OverlaidLendsTheShellsMemoryToADosProgram) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/BIGMEM.COM", drivec + "/BIGMEM.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    auto freek = [&](std::string* out) {
        t.send("/");
        if (!t.waitForText("Run... (F5)"))
            return false;
        t.send("id");
        if (!t.waitForText("bytes free (resident)"))
            return false;
        *out = t.rowText(rowWith(t, "bytes free (resident)"));
        t.key(Key::Enter);
        return t.waitFor([&] { return !t.contains("bytes free"); });
    };
    std::string before, after;
    ASSERT_TRUE(freek(&before)) << t.dump();

    ASSERT_TRUE(run(t, "bigmem")) << t.dump();
    EXPECT_GE(rowWith(t, "BIGMEM: 560K refused"), 0) << t.dump();
    EXPECT_GE(rowWith(t, "Return Code = 8"), 0) << t.dump();

    t.send("/");
    ASSERT_TRUE(t.waitForText("Run... (F5)")) << t.dump();
    t.send("oo");
    ASSERT_TRUE(t.waitForText("Vantor will be overlaid by external programs.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Press any key"); })) << t.dump();
    ASSERT_TRUE(run(t, "bigmem")) << t.dump();
    int got = rowWith(t, "BIGMEM: 560K taken");
    ASSERT_GE(got, 0) << t.dump();
    EXPECT_LT(rowWith(t, "Return Code"), got) << t.dump();   // none after it
    ASSERT_TRUE(freek(&after)) << t.dump();
    EXPECT_EQ(after, before) << t.dump();
    leave(t);
}

}  // namespace
