// Program execution on a headless machine over temporary drives: finding programs in
// the current directory and along PATH, the rewriting for COMMAND.COM, the run-mode
// decision, the blocks of a start, the report of how a program ended, and the overlaid
// run and the hand-over through a stand-in host.
//
// The programs are small host scripts that log their name and arguments, and the
// execfix fixture (drive F:) for return codes, signals and the environment.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "interp/cmdline.h"
#include "interp/env.h"
#include "interp/exec.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/exec/exec.h"
#include "machine/exec/hostlink.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "tests/unit/headless.h"
#include "tests/unit/hostfile.h"

namespace fs = std::filesystem;

namespace {

const uint16_t ENTER = 0x1C0D, ESC = 0x011B;

using hostfile::readfile;
using hostfile::splitlines;

// A row of the command screen, trailing blanks cut.
std::string cmdrow(int row) {
    CELL** rows = Vrows(cmdscreen);
    std::string s;
    for (int c = 0; c < CMDCOLS; ++c)
        s += static_cast<char>(rows[row][c].ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Every non-empty row of the command screen.
std::vector<std::string> cmdlines() {
    std::vector<std::string> v;
    for (int r = 0; r < CMDROWS; ++r)
        if (!cmdrow(r).empty())
            v.push_back(cmdrow(r));
    return v;
}

bool cmdshows(const std::string& text) {
    for (const std::string& l : cmdlines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

using headless::screentext;

// Keys for dialogs: Esc each time one is waited for; the screen is kept at each wait.
std::vector<std::string> g_shots;
void idle() {
    g_shots.push_back(screentext());
    mach_pushkey(ESC);
}

void clearenvtable() {
    for (auto& s : envtable)
        if (s.name)
            envset(std::string(s.name).c_str(), nullptr);
}

// The parent's side of the host link for a child that runs the shell's code: answers
// every request, keeps them, and returns the child's exit code.
struct FakeHost {
    std::vector<HostRequest> got;
    SHELLSTATE given{};
    int serve(int fd, pid_t pid) {
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            HostRequest rq;
            if (hostlink_recv(fd, &rq) != 0)
                break;
            if (rq.fn == HOSTFN_GETSTATE)
                hostlink_reply(fd, 0, reinterpret_cast<const uint8_t*>(&given), sizeof given);
            else
                hostlink_reply(fd, 0, nullptr, 0);
            got.push_back(std::move(rq));
        }
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    }
};

class Exec : public ::testing::Test {
protected:
    fs::path base, c, d, log, oldcwd;

    // Once for all the suites derived from this one: the command screen lives on.
    static void SetUpTestSuite() {
        static int done = 0;
        if (done)
            return;
        done = 1;
        mach_start(MACH_HEADLESS);
        Vinit();
        Binit();
        Kinit();
        curpalette = palettes[PAL_COLOR];
        setlayout(1);
    }

    void SetUp() override {
        char tmpl[] = "/tmp/vantor-interp-exec-XXXXXX";
        base = ::mkdtemp(tmpl);
        c = base / "c";
        d = base / "d";
        log = base / "log";
        for (const char* dir : {"dos", "bin", "tools"})
            fs::create_directories(c / dir);
        fs::create_directories(d);
        std::string drives = "C=" + c.string() + ";D=" + d.string() + ";F=" +
                             std::string(BUILD_DIR) + "/fixtures;A=" + (base / "floppy").string() +
                             ",removable";
        ::setenv("DOSDRIVES", drives.c_str(), 1);
        ::unsetenv("DOSSTATE");
        ::unsetenv("DOSHOST");
        oldcwd = fs::current_path();
        fs::current_path(c);
        dos_reset();
        crithook(0);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
        breakhook(1);
        critflag = 0;
        clearenvtable();
        std::memset(&shellstate, 0, sizeof shellstate);
        shellstate.magic = SS_MAGIC;
        shellstate.resident = 1;
        mach_setidlehook(idle);
        g_shots.clear();
        fresh();
    }

    void TearDown() override {
        breakhook(0);
        crithook(0);
        mach_setidlehook(nullptr);
        clearenvtable();
        fs::current_path(oldcwd);
        dos_reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // A clear console and command screen, the cursor at the start of the bottom row.
    static void fresh() {
        bios_setmode(3);
        bios_setcursorpos(24, 0);
        sweepscreen();
    }

    // A host script at dir/file that logs "FILE [arg]..." as one line.
    void prog(const fs::path& dir, const std::string& file) {
        fs::path p = dir / file;
        std::ofstream(p) << "#!/bin/sh\nprintf '%s' '" << file
                         << "' >> '" << log.string()
                         << "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '" << log.string()
                         << "'; done\nprintf '\\n' >> '" << log.string() << "'\n";
        ::chmod(p.c_str(), 0755);
    }
    void file(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

    std::vector<std::string> logged() { return splitlines(readfile(log)); }

    // One command through the run-mode decision, as docmd hands it on.
    void run(const char* name, const char* tail) {
        char n[CMDNAMEBUF];
        char t[CMDTAILBUF];
        std::strcpy(n, name);
        std::strcpy(t, tail);
        runexternal(n, t, isbuiltin(n) && !hasredir(t));
    }
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------
// Finding the program: the current directory first, then PATH's directories in order,
// each with .COM, .EXE and .BAT in that order.
struct FindCase {
    const char* name;
    const char* found;   // null: not found (and the name is left as it was)
    int batch;
};

class Find : public Exec, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Find, CurrentDirectoryThenPath) {
    file(c / "foo.com");
    file(c / "foo.exe");
    file(c / "bar.bat");
    file(c / "note.txt");
    file(c / "dos" / "both.bat");
    file(c / "bin" / "both.com");
    file(c / "bin" / "tool.com");
    file(c / "bin" / "lower.exe");
    file(c / "bin" / "abcdefgh.com");
    file(c / "tools" / "deep.exe");
    fs::create_directories(c / "dirprog.com");
    file(c / "bin" / "dirprog.com");
    // An empty element, a run of separators and a directory with its final backslash.
    envset("PATH", "C:\\DOS;;;C:\\BIN\\");

    const FindCase& fc = GetParam();
    char name[CMDNAMEBUF];
    std::strcpy(name, fc.name);
    int batch = -1;
    int r = findprog(name, &batch);
    if (fc.found) {
        EXPECT_EQ(r, 1) << fc.name;
        EXPECT_STREQ(name, fc.found) << fc.name;
        EXPECT_EQ(batch, fc.batch) << fc.name;
    } else {
        EXPECT_EQ(r, 0) << fc.name;
        EXPECT_STREQ(name, fc.name) << fc.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Find,
    ::testing::Values(
        FindCase{"FOO", "FOO.COM", 0},             // .COM before .EXE
        FindCase{"FOO.EXE", "FOO.EXE", 0},         // an extension given is kept
        FindCase{"BAR", "BAR.BAT", 1},
        FindCase{"NOTE.TXT", nullptr, 0},          // exists, but is no program file
        FindCase{"NOTE", nullptr, 0},
        FindCase{"BOTH", "C:\\DOS\\BOTH.BAT", 1},  // directory order before extension order
        FindCase{"TOOL", "C:\\BIN\\TOOL.COM", 0},  // no doubled backslash
        FindCase{"LOWER.EXE", "C:\\BIN\\LOWER.EXE", 0},
        FindCase{"D:TOOL", "C:\\BIN\\TOOL.COM", 0},   // not on D:, searched as TOOL
        FindCase{"C:\\TOOLS\\TOOL", nullptr, 0},      // a path is not searched
        FindCase{"TOOLS\\DEEP", "TOOLS\\DEEP.EXE", 0},
        FindCase{"ABCDEFGH.COM", "C:\\BIN\\ABCDEFGH.COM", 0},  // 12 characters
        FindCase{"ABCDEFGHI.COM", nullptr, 0},   // 13: the current directory only
        FindCase{"DIRPROG", "C:\\BIN\\DIRPROG.COM", 0},  // a directory is no program
        FindCase{"NOSUCH", nullptr, 0}));

TEST_F(Exec, WithoutPathOnlyTheCurrentDirectory) {
    file(c / "bin" / "tool.com");
    char name[CMDNAMEBUF] = "TOOL";
    int batch;
    EXPECT_EQ(findprog(name, &batch), 0);
    EXPECT_STREQ(name, "TOOL");
}

// A name so long that no extension fits is no program; a PATH directory that with the
// name does not fit the name buffer is passed over.
TEST_F(Exec, NamesThatDoNotFitTheBuffer) {
    std::string longname(CMDNAMEMAX - 2, 'X');
    char name[CMDNAMEBUF];
    std::strcpy(name, longname.c_str());
    int batch;
    EXPECT_EQ(findprog(name, &batch), 0);
    EXPECT_EQ(std::string(name), longname);

    std::string deep = "C:\\" + std::string(60, 'D');
    file(c / "bin" / "tool.com");
    envset("PATH", (deep + ";C:\\BIN").c_str());
    std::strcpy(name, "TOOL");
    EXPECT_EQ(findprog(name, &batch), 1);
    EXPECT_STREQ(name, "C:\\BIN\\TOOL.COM");
}

// A drive whose diskette is missing: the user cancels the critical error, the search
// ends there, and no "Bad command or file name" follows the dialog.
TEST_F(Exec, CancelledCriticalErrorEndsTheSearch) {
    prog(c / "bin", "tool.com");
    envset("PATH", "C:\\BIN");
    run("A:TOOL", "");
    ASSERT_FALSE(g_shots.empty());
    EXPECT_NE(g_shots[0].find("drive isn't ready"), std::string::npos) << g_shots[0];
    EXPECT_TRUE(logged().empty());
    EXPECT_FALSE(cmdshows("Bad command or file name")) << screentext();
}

// ---------------------------------------------------------------------------------
// The rewriting for COMMAND.COM.
struct ComCase {
    const char* name;
    const char* tail;
    const char* newtail;
};

class Comspec : public Exec, public ::testing::WithParamInterface<ComCase> {};

TEST_P(Comspec, SlashCNameAndTail) {
    file(c / "command.com");
    envset("COMSPEC", "c:\\command.com");
    const ComCase& cc = GetParam();
    char name[CMDNAMEBUF], tail[CMDTAILBUF];
    std::strcpy(name, cc.name);
    std::strcpy(tail, cc.tail);
    ASSERT_EQ(viacomspec(name, tail), 1);
    EXPECT_STREQ(name, "C:\\COMMAND.COM");
    EXPECT_STREQ(tail, cc.newtail);
}

INSTANTIATE_TEST_SUITE_P(Lines, Comspec,
                         ::testing::Values(ComCase{"DIR", "/w", "/C DIR /w"},
                                           ComCase{"DIR", "", "/C DIR "},
                                           ComCase{"DIR", " /w", "/C DIR /w"},
                                           ComCase{"TYPE", " x | sort > y", "/C TYPE x | sort > y"},
                                           ComCase{"C:\\BAT\\FOO.BAT", "", "/C C:\\BAT\\FOO.BAT "}));

TEST_F(Exec, ComspecMissingOrTooLong) {
    char name[CMDNAMEBUF], tail[CMDTAILBUF];
    auto attempt = [&](const char* t) {
        fresh();
        std::strcpy(name, "DIR");
        std::strcpy(tail, t);
        return viacomspec(name, tail);
    };
    EXPECT_EQ(attempt(""), 0);   // COMSPEC not set
    EXPECT_EQ(cmdlines(), Lines{"Can't locate COMMAND.COM"});
    envset("COMSPEC", "C:\\NONE.COM");
    EXPECT_EQ(attempt(""), 0);   // its file missing
    EXPECT_EQ(cmdlines(), Lines{"Can't locate COMMAND.COM"});
    EXPECT_STREQ(name, "DIR");

    // A tail that "/C DIR " would push past the tail buffer is refused, not cut.
    file(c / "command.com");
    envset("COMSPEC", "C:\\COMMAND.COM");
    std::string full(CMDTAILBUF - 1 - 7, 'w');
    EXPECT_EQ(attempt(full.c_str()), 1);
    EXPECT_EQ(std::strlen(tail), static_cast<size_t>(CMDTAILBUF - 1));
    std::string over(CMDTAILBUF - 1 - 6, 'w');
    EXPECT_EQ(attempt(over.c_str()), 0);
    EXPECT_EQ(cmdlines(), Lines{"Command too long"});
    EXPECT_EQ(std::string(tail), over);
}

// ---------------------------------------------------------------------------------
// What runs for a command, with a COMMAND.COM that only logs what it was given.
TEST_F(Exec, WhatRunsForACommand) {
    prog(c, "logcom.com");
    envset("COMSPEC", "C:\\LOGCOM.COM");
    envset("PATH", "C:\\DOS;C:\\BIN");
    prog(c, "foo.com");
    prog(c, "foo.exe");
    prog(c, "bar.bat");
    prog(c / "dos", "onpath.bat");
    prog(c / "bin", "tool.exe");
    prog(c, "print.com");
    file(c / "foo.txt");

    struct Case {
        const char* name;
        const char* tail;
        const char* logline;   // null: nothing runs
        const char* message;   // on the command screen, or null
    } cases[] = {
        {"FOO", " a \"b c\"", "foo.com [a] [b c]", nullptr},
        {"BAR", "", "logcom.com [/C] [BAR.BAT]", nullptr},
        {"ONPATH", " x", "logcom.com [/C] [C:\\DOS\\ONPATH.BAT] [x]", nullptr},
        {"TOOL", "", "tool.exe", nullptr},
        {"DIR", "/w", "logcom.com [/C] [DIR] [/w]", nullptr},
        {"VER", "", "logcom.com [/C] [VER]", nullptr},
        {"FOO", " x >out", "logcom.com [/C] [FOO] [x] [>out]", nullptr},
        {"TYPE", " x | sort > y", "logcom.com [/C] [TYPE] [x] [|] [sort] [>] [y]", nullptr},
        {"FOO.TXT", "", nullptr, "Bad command or file name"},
        {"PRINT", "", nullptr, "Stay-Resident program can't be executed from Vantor"},
    };
    for (const Case& k : cases) {
        fs::remove(log);
        fresh();
        run(k.name, k.tail);
        Lines got = logged();
        if (k.logline) {
            EXPECT_EQ(got, Lines{k.logline}) << k.name << k.tail;
        } else {
            EXPECT_TRUE(got.empty()) << k.name;
        }
        if (k.message) {
            EXPECT_TRUE(cmdshows(k.message)) << k.name << "\n" << screentext();
        }
    }
}

// A program that DOS cannot start: the error is reported and the shell's handlers are
// back in force afterwards.
TEST_F(Exec, StartFailureAndHandlers) {
    file(c / "plain.exe", std::string("MZ") + std::string(30, '\xff'));   // a damaged header
    dos_crithandler before24 = dos_getvect24();
    dos_breakhandler before23 = dos_getvect23();
    run("PLAIN", "");
    EXPECT_TRUE(cmdshows("Command failed with error code 11")) << screentext();
    EXPECT_EQ(dos_getvect24(), before24);
    EXPECT_EQ(dos_getvect23(), before23);
    EXPECT_EQ(dos_getvect24(), &criterr);
}

// ---------------------------------------------------------------------------------
// How the program ended, on the command screen: the text and the return code on their
// own rows in the Error Window colour, then a new line.
struct ReportCase {
    unsigned code;
    Lines rows;   // the rows the report added, top to bottom
};

class Report : public Exec, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Report, Lines) {
    const ReportCase& rc = GetParam();
    fresh();
    termreport(rc.code, 1);
    Lines got = cmdlines();
    EXPECT_EQ(got, rc.rows);
    CELL** rows = Vrows(cmdscreen);
    for (size_t i = 0; i < rc.rows.size(); ++i) {
        int row = TYPEROW - static_cast<int>(rc.rows.size()) + static_cast<int>(i);
        EXPECT_EQ(rows[row][0].attr, curpalette[PAL_ERROR]) << rc.rows[i];
    }
    EXPECT_EQ(cmdrow(TYPEROW), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Report,
    ::testing::Values(ReportCase{0x0000, {}},
                      ReportCase{0x0003, {"Return Code = 3"}},
                      ReportCase{0x00FF, {"Return Code = 255"}},
                      ReportCase{0x0100, {"Ctrl-Break Termination"}},
                      ReportCase{0x020F, {"Critical Device Error Termination", "Return Code = 15"}},
                      ReportCase{0x0300, {"Stay-Resident Termination"}},
                      ReportCase{0x0400, {"Unknown Error Termination"}},
                      ReportCase{0x0907, {"Unknown Error Termination", "Return Code = 7"}}));

TEST_F(Exec, StayResidentWarningUnlessQuiet) {
    termreport(0x0300, 0);
    ASSERT_EQ(g_shots.size(), 1u);
    for (const char* l : {"Stay-Resident program should have been executed before Vantor.",
                          "Its permanent location in memory will prevent Vantor from expanding.",
                          "Run the program in Overlaid mode instead, or quit Vantor, reboot,",
                          "and then execute the Stay-Resident program."})
        EXPECT_NE(g_shots[0].find(l), std::string::npos) << l << "\n" << g_shots[0];
    EXPECT_TRUE(cmdshows("Stay-Resident Termination"));
    g_shots.clear();
    termreport(0x0300, 1);
    EXPECT_TRUE(g_shots.empty());
}

// The whole road: a real program's end reaches the report through 4Dh.
TEST_F(Exec, RealProgramsEnd) {
    struct Case {
        const char* tail;
        const char* shown;
    } cases[] = {
        {" exit 3", "Return Code = 3"},
        {" signal 2", "Ctrl-Break Termination"},
        {" keep 0", "Stay-Resident Termination"},
    };
    for (const Case& k : cases) {
        fresh();
        run("F:\\EXECFIX", k.tail);
        EXPECT_TRUE(cmdshows(k.shown)) << k.tail << "\n" << screentext();
    }
    // A normal end adds nothing, and the code is not reported twice.
    fresh();
    run("F:\\EXECFIX", " exit 0");
    EXPECT_EQ(cmdlines(), Lines{});
    EXPECT_EQ(dos_getretcode(), 0u);
}

// ---------------------------------------------------------------------------------
// The blocks of a start.
TEST_F(Exec, FortyVariablesInTableOrder) {
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        char n[8], v[16];
        std::snprintf(n, sizeof n, "V%02d", 40 - i);   // not in sorted order
        std::snprintf(v, sizeof v, "value %d", i);
        ASSERT_EQ(envset(n, v), 1);
        want.push_back(std::string(n) + "=" + v);
    }
    fs::path out = base / "env.txt";
    execprog("F:\\EXECFIX.EXE", (" env " + out.string()).c_str(), RUN_RESIDENT);
    std::vector<std::string> got;
    for (const std::string& l : splitlines(readfile(out)))
        if (l.size() > 3 && l[0] == 'V' && l[3] == '=')
            got.push_back(l);
    EXPECT_EQ(got, want);

    // The block itself: paragraph-aligned, the strings in order, an empty string last.
    const char* blk = lastexec()->env;
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blk) % 16, 0u);
    std::string joined;
    for (const std::string& w : want)
        joined += w + '\0';
    joined += '\0';
    EXPECT_EQ(std::string(blk, joined.size()), joined);
}

// The block is kept from one start to the next (here: from the tests before) and is
// allocated again only for a larger environment.
TEST_F(Exec, EnvironmentBlockOnlyGrows) {
    envset("A", "1");
    execprog("F:\\EXECFIX.EXE", " exit 0", RUN_RESIDENT);
    unsigned small = envblockcap();
    EXPECT_GE(small, 5u);   // "A=1", its NUL and the final NUL
    envset("B", std::string(small + 100, 'b').c_str());
    execprog("F:\\EXECFIX.EXE", " exit 0", RUN_RESIDENT);
    unsigned big = envblockcap();
    const char* where = lastexec()->env;
    EXPECT_GT(big, small);
    envset("B", nullptr);
    execprog("F:\\EXECFIX.EXE", " exit 0", RUN_RESIDENT);
    EXPECT_EQ(envblockcap(), big);
    EXPECT_EQ(lastexec()->env, where);
    EXPECT_EQ(std::string(where, 5), std::string("A=1\0\0", 5));
}

TEST_F(Exec, EnvironmentTooLargeRunsNothing) {
    prog(c, "foo.com");
    std::string big(2000, 'v');
    for (int i = 0; i < ENVSLOTS; ++i)
        ASSERT_EQ(envset(("BIG" + std::to_string(i)).c_str(), big.c_str()), 1);
    run("FOO", "");
    EXPECT_TRUE(cmdshows("Can't build environment")) << screentext();
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(envblockcap(), 0u);
    clearenvtable();
    fresh();
    run("FOO", "");
    EXPECT_EQ(logged(), Lines{"foo.com"});
}

// The command tail as DOS keeps it, and the two file control blocks from its first
// two words (a leading switch skipped).
TEST_F(Exec, TailAndFileControlBlocks) {
    struct Case {
        const char* tail;
        const char* fcb1;   // drive byte as a digit, then 11 characters
        const char* fcb2;
    } cases[] = {
        {" a.txt b:*.c", "0A       TXT", "2????????C  "},
        {"/C DIR /w", "0DIR        ", "0           "},
        {"  /x:3 foo.c  bar", "0FOO     C  ", "0BAR        "},
        {"", "0           ", "0           "},
    };
    for (const Case& k : cases) {
        execprog("F:\\EXECFIX.EXE", (std::string(k.tail)).c_str(), RUN_RESIDENT);
        const EXECPARM* pb = lastexec();
        const uint8_t* t = pb->tail;
        size_t n = std::strlen(k.tail);
        EXPECT_EQ(t[0], n) << k.tail;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 1), n), k.tail);
        EXPECT_EQ(t[1 + n], '\r');
        for (int f = 0; f < 2; ++f) {
            const uint8_t* fcb = f ? pb->fcb2 : pb->fcb1;
            std::string got(1, static_cast<char>('0' + fcb[0]));
            got.append(reinterpret_cast<const char*>(fcb + 1), 11);
            EXPECT_EQ(got, f ? k.fcb2 : k.fcb1) << "tail \"" << k.tail << "\" block " << f + 1;
        }
    }
}

// A tail longer than DOS's command tail holds is refused, not cut.
TEST_F(Exec, TailTooLongForDos) {
    prog(c, "foo.com");
    std::string tail = " " + std::string(DOSTAILMAX, 'x');
    execprog("FOO.COM", tail.c_str(), RUN_RESIDENT);
    EXPECT_NE(screentext().find("Command too long"), std::string::npos);
    EXPECT_TRUE(logged().empty());
}

// ---------------------------------------------------------------------------------
// Overlaid runs and the hand-over, in a child process with a stand-in host on the
// other end of the link (the link is looked for once per process).
class Overlaid : public Exec {
protected:
    // Run body in a child whose host link leads to a FakeHost; the child's exit code.
    int inchild(FakeHost& host, const std::function<void()>& body, bool withhost = true) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(sv[1]);
            if (withhost)
                ::setenv("DOSHOST", std::to_string(sv[0]).c_str(), 1);
            body();
            _exit(0);
        }
        close(sv[0]);
        int code = host.serve(sv[1], pid);
        close(sv[1]);
        return code;
    }
};

TEST_F(Overlaid, TheHostGetsStateAndProgram) {
    prog(c, "big.com");
    FakeHost host;
    int code = inchild(host, [] {
        shellstate.hosted = 1;
        shellstate.resident = 0;
        std::strcpy(shellstate.curdir, "MARK");
        char name[CMDNAMEBUF] = "BIG";
        char tail[CMDTAILBUF] = " one \"two three\"";
        runexternal(name, tail, 0);
        _exit(7);   // not reached: the shell gives way to the host
    });
    EXPECT_EQ(code, HOSTLINK_EXITRUN);
    ASSERT_EQ(host.got.size(), 2u);
    EXPECT_EQ(host.got[0].fn, HOSTFN_SAVESTATE);
    ASSERT_EQ(host.got[0].state.size(), static_cast<size_t>(SS_SIZE));
    SHELLSTATE saved;
    std::memcpy(&saved, host.got[0].state.data(), sizeof saved);
    EXPECT_EQ(saved.magic, SS_MAGIC);
    EXPECT_STREQ(saved.curdir, "MARK");
    EXPECT_STREQ(saved.lastname, "");
    EXPECT_EQ(host.got[1].fn, HOSTFN_SETPROG);
    EXPECT_EQ(host.got[1].dospath, "BIG.COM");
    EXPECT_EQ(fs::path(host.got[1].prog.hostpath), c / "big.com");
    std::vector<std::string> args(host.got[1].prog.argv.begin() + 1, host.got[1].prog.argv.end());
    EXPECT_EQ(args, (std::vector<std::string>{"one", "two three"}));
    EXPECT_TRUE(logged().empty());   // the host runs it, not the shell
}

// A Stay-Resident command under a host runs overlaid; DOS built-ins stay resident.
TEST_F(Overlaid, StayResidentGoesToTheHost) {
    prog(c, "print.com");
    FakeHost host;
    int code = inchild(host, [] {
        shellstate.hosted = 1;
        char name[CMDNAMEBUF] = "PRINT";
        char tail[CMDTAILBUF] = " x";
        runexternal(name, tail, 0);
        _exit(7);
    });
    EXPECT_EQ(code, HOSTLINK_EXITRUN);
    ASSERT_EQ(host.got.size(), 2u);
    EXPECT_EQ(host.got[1].dospath, "PRINT.COM");
}

TEST_F(Overlaid, HandOverToTheMenuProgram) {
    FakeHost host;
    int code = inchild(host, [] {
        shellstate.hosted = 1;
        shellstate.hostflags = HF_TORVMENU;
        torvhand();
        _exit(7);
    });
    EXPECT_EQ(code, HOSTLINK_EXITMENU);
    ASSERT_EQ(host.got.size(), 2u);
    EXPECT_EQ(host.got[1].fn, HOSTFN_SETPROG);
    EXPECT_EQ(host.got[1].dospath, "torvmenu");
    EXPECT_TRUE(host.got[1].prog.hostpath.empty());
}

TEST_F(Overlaid, NoMenuProgram) {
    torvhand();
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("TorvMenu is not installed."), std::string::npos) << g_shots[0];
}

// Overlaid chosen but no host answers: the program runs resident, and the user is told
// so once.
TEST_F(Overlaid, WithoutAHostRunsResident) {
    prog(c, "foo.com");
    FakeHost host;
    int code = inchild(
        host,
        [&] {
            shellstate.resident = 0;
            shellstate.hosted = 1;   // left over, but nothing answers
            run("FOO", " 1");
            int first = cmdshows("Vantor lends them its memory");
            fresh();
            run("FOO", " 2");
            int again = cmdshows("Vantor lends them its memory");
            _exit(first && !again ? 0 : 3);
        },
        false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(logged(), (Lines{"foo.com [1]", "foo.com [2]"}));
    EXPECT_TRUE(host.got.empty());
}

// The shell's side of the link without a host: a record of zeros, and the other two
// functions refused.
TEST_F(Overlaid, NoHostAnswers) {
    FakeHost host;
    int code = inchild(
        host,
        [] {
            SHELLSTATE* st = nullptr;
            int present = hostgetstate(&st);
            int zeros = 1;
            for (int i = 0; st && i < SS_SIZE; ++i)
                zeros = zeros && reinterpret_cast<uint8_t*>(st)[i] == 0;
            int ok = present == 0 && st && zeros && hostsavestate(&shellstate) == -1 &&
                     hostsetprog("FOO.COM", nullptr) == -1;
            _exit(ok ? 0 : 3);
        },
        false);
    EXPECT_EQ(code, 0);
}

}  // namespace
