// The command interpreter on a headless machine over temporary drives: splitting lines
// into name and tail, the name tables, the environment table, and the shell's own
// commands with their messages on the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"
#include "dos/dos.h"
#include "toolkit/message.h"
#include "interp/cmdline.h"
#include "interp/env.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "screen/display.h"
#include "shell/shell.h"
#include "state/shellstate.h"

namespace fs = std::filesystem;

namespace {

// The console's text, one string per row with trailing blanks removed; empty rows
// are left out.
std::vector<std::string> conlines() {
    std::vector<std::string> out;
    const uint8_t* v = vram();
    for (int r = 0; r < 25; ++r) {
        std::string s;
        for (int c = 0; c < 80; ++c)
            s += static_cast<char>(v[(r * 80 + c) * 2]);
        s.erase(s.find_last_not_of(' ') + 1);
        if (!s.empty())
            out.push_back(s);
    }
    return out;
}

void clearcon() { bios_setmode(3); }

// Remove every variable, so that each test starts with an empty table.
void clearenvtable() {
    for (auto& s : envtable)
        if (s.name)
            envset(std::string(s.name).c_str(), nullptr);
}

std::string envstr(const char* name) {
    const char* v = envget(name);
    return v ? v : "<unset>";
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling the table from the process's DOS environment: names keep their case, and the
// order is the environment's. This runs first, before anything has read the DOS
// environment, so that the environment can be made small enough for the table.
TEST(EnvInit, TakesTheDosEnvironmentInOrder) {
    ::clearenv();
    ::setenv("Lower", "a b", 1);
    ::setenv("COMSPEC", "Z:\\COMMAND.COM", 1);
    ::setenv("EMPTY", "", 1);
    ::setenv("DOSQUIET", "1", 1);   // the machine's own: never part of the DOS environment
    ASSERT_EQ(envinit(), 1);
    EXPECT_EQ(envstr("Lower"), "a b");
    EXPECT_EQ(envstr("LOWER"), "<unset>");   // names are compared exactly
    EXPECT_EQ(envstr("COMSPEC"), "Z:\\COMMAND.COM");
    EXPECT_EQ(envstr("EMPTY"), "");
    EXPECT_EQ(envstr("DOSQUIET"), "<unset>");
    // Slot order is the order of the DOS environment.
    int slot = 0;
    for (int i = 0; const char* e = dos_envstr(i); ++i, ++slot) {
        ASSERT_LT(slot, ENVSLOTS);
        ASSERT_NE(envtable[slot].name, nullptr);
        EXPECT_EQ(std::string(envtable[slot].name) + "=" + envtable[slot].value, e);
    }
    EXPECT_GE(slot, 3);
    clearenvtable();
}

// ---------------------------------------------------------------------------
struct SplitCase {
    const char* line;
    const char* name;
    const char* tail;
};

class CmdSplit : public ::testing::TestWithParam<SplitCase> {
protected:
    static void SetUpTestSuite() { mach_start(MACH_HEADLESS); }
};

TEST_P(CmdSplit, NameAndTail) {
    const SplitCase& c = GetParam();
    char name[CMDNAMEBUF], tail[CMDTAILBUF];
    std::memset(name, 'x', sizeof name);
    std::memset(tail, 'x', sizeof tail);
    splitcmd(c.line, name, tail);
    EXPECT_STREQ(name, c.name) << c.line;
    EXPECT_STREQ(tail, c.tail) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CmdSplit,
    ::testing::Values(
        // A built-in name ends at a backslash or point.
        SplitCase{"cd\\", "CD", "\\"}, SplitCase{"CD..", "CD", ".."},
        SplitCase{"cd\\dos", "CD", "\\dos"}, SplitCase{"ECHO.", "ECHO", "."},
        // Any other name runs on through backslashes and points.
        SplitCase{"..\\BIN\\TOOL.EXE /X", "..\\BIN\\TOOL.EXE", " /X"},
        SplitCase{"c:\\tools\\foo arg", "C:\\TOOLS\\FOO", " arg"},
        SplitCase{"print.com", "PRINT.COM", ""}, SplitCase{"\\bin\\tool", "\\BIN\\TOOL", ""},
        // The separator that ended the name starts the tail.
        SplitCase{"dir/w", "DIR", "/w"}, SplitCase{"dir /w", "DIR", " /w"},
        SplitCase{"   dir", "DIR", ""}, SplitCase{"set path=x", "SET", " path=x"},
        SplitCase{"PATH=C:\\DOS", "PATH", "=C:\\DOS"},
        SplitCase{"type x >prn", "TYPE", " x >prn"}, SplitCase{"more<in", "MORE", "<in"},
        SplitCase{"a:", "A:", ""}, SplitCase{"", "", ""}));

TEST(CmdSplitLimits, NameOfSixtyNineFitsSeventyIsRefused) {
    mach_start(MACH_HEADLESS);
    char name[CMDNAMEBUF], tail[CMDTAILBUF];
    std::string ok(69, 'a');
    clearcon();
    splitcmd((ok + " x").c_str(), name, tail);
    EXPECT_EQ(std::string(name), std::string(69, 'A'));
    EXPECT_STREQ(tail, " x");
    EXPECT_TRUE(conlines().empty());

    // Too long, also when the name is a path that runs on past the backslash.
    for (std::string line : {std::string(70, 'a') + " x", "c:\\" + std::string(67, 'b')}) {
        clearcon();
        splitcmd(line.c_str(), name, tail);
        EXPECT_STREQ(name, "") << line;
        EXPECT_EQ(conlines(), std::vector<std::string>{"Command name too long"}) << line;
    }
}

TEST(CmdNameTables, WholeUpperCaseNamesOnly) {
    EXPECT_EQ(isbuiltin("DIR"), 1);
    EXPECT_EQ(isbuiltin("VOL"), 1);
    EXPECT_EQ(isbuiltin("BREAK"), 1);
    EXPECT_EQ(isbuiltin("DI"), 0);
    EXPECT_EQ(isbuiltin("DIRS"), 0);
    EXPECT_EQ(isbuiltin("HISTORY"), 0);
    EXPECT_EQ(isbuiltin("PRINT"), 0);
    EXPECT_EQ(isstayres("PRINT"), 1);
    EXPECT_EQ(isstayres("SUBST"), 1);
    EXPECT_EQ(isstayres("PRINT.COM"), 0);
    EXPECT_EQ(isstayres("C:\\DOS\\PRINT"), 0);
    EXPECT_EQ(isstayres("DIR"), 0);
    EXPECT_EQ(hasredir(" x >prn"), 1);
    EXPECT_EQ(hasredir("<in"), 1);
    EXPECT_EQ(hasredir(" a | more"), 1);
    EXPECT_EQ(hasredir(" /w"), 0);
}

// ---------------------------------------------------------------------------
TEST(EnvTable, SlotsKeepTheirPlaceAndFreedOnesAreReused) {
    clearenvtable();
    ASSERT_EQ(envset("A", "1"), 1);
    ASSERT_EQ(envset("B", "2"), 1);
    ASSERT_EQ(envset("C", "3"), 1);
    ASSERT_EQ(envset("B", "two"), 1);   // replaced in place
    ASSERT_EQ(envset("A", nullptr), 1);  // removed: its slot is free
    ASSERT_EQ(envset("D", "4"), 1);     // takes the first free slot
    ASSERT_EQ(envset("X", nullptr), 1);  // removing what is not set is no failure
    std::vector<std::string> order;
    for (auto& s : envtable)
        if (s.name)
            order.push_back(std::string(s.name) + "=" + s.value);
    EXPECT_EQ(order, (std::vector<std::string>{"D=4", "B=two", "C=3"}));
    EXPECT_EQ(envstr("A"), "<unset>");
    clearenvtable();
}

TEST(EnvTable, AFullTableRefusesANewName) {
    clearenvtable();
    for (int i = 0; i < ENVSLOTS; ++i)
        ASSERT_EQ(envset(("V" + std::to_string(i)).c_str(), "x"), 1);
    EXPECT_EQ(envset("EXTRA", "x"), 0);
    EXPECT_EQ(envstr("EXTRA"), "<unset>");
    // A full table still takes a new value for a variable it holds, and removals.
    EXPECT_EQ(envset("V7", "new"), 1);
    EXPECT_EQ(envstr("V7"), "new");
    EXPECT_EQ(envset("EXTRA", nullptr), 1);
    EXPECT_EQ(envset("V7", nullptr), 1);
    EXPECT_EQ(envset("EXTRA", "x"), 1);
    clearenvtable();
}

// ---------------------------------------------------------------------------
// The shell's own commands on drives C (current, in \TOOLS) and D.
class CmdInternal : public ::testing::Test {
protected:
    std::unique_ptr<scratch::Drives> drives;
    fs::path base, c, d;

    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        curpalette = palettes[PAL_COLOR];
    }
    void SetUp() override {
        drives = std::make_unique<scratch::Drives>(
            std::vector<std::pair<char, std::string>>{{'C', ""}, {'D', ""}});
        base = drives->base();
        c = (*drives)['C'];
        d = (*drives)['D'];
        fs::create_directories(c / "tools");
        fs::create_directories(d / "work");
        fs::current_path(c / "tools");
        dos_reset();
        crithook(0);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
        critflag = 0;
        shellstate.curdrive = static_cast<char>(dosgetdrive());
        std::strcpy(shellstate.curdir, dosgetcwd(shellstate.curdrive));
        clearenvtable();
        clearcon();
    }
    void TearDown() override {
        crithook(0);
        clearenvtable();
        drives.reset();
    }
    // Run one internal command on a clear console; its output lines.
    std::vector<std::string> run(const char* name, const char* tail) {
        clearcon();
        EXPECT_EQ(intcmd(name, tail), 1) << name << tail;
        return conlines();
    }
    using Lines = std::vector<std::string>;
};

TEST_F(CmdInternal, SetListsAssignsAndRemoves) {
    EXPECT_EQ(run("SET", " path=x"), Lines{});
    EXPECT_EQ(envstr("PATH"), "x");
    run("SET", " b=two words ");
    run("SET", " Q==y");        // further "=" are skipped
    run("SET", " cut=ab\001cd");  // the value ends at a character of code 1
    EXPECT_EQ(envstr("B"), "two words ");
    EXPECT_EQ(envstr("Q"), "y");
    EXPECT_EQ(envstr("CUT"), "ab");
    EXPECT_EQ(run("SET", ""), (Lines{"PATH=x", "B=two words", "Q=y", "CUT=ab"}));
    run("SET", " path=");
    run("SET", " b");
    EXPECT_EQ(envstr("PATH"), "<unset>");
    EXPECT_EQ(envstr("B"), "<unset>");
    EXPECT_EQ(run("SET", "   "), (Lines{"Q=y", "CUT=ab"}));
}

TEST_F(CmdInternal, NewVariableOnAFullTableCantBeAssigned) {
    for (int i = 0; i < ENVSLOTS; ++i)
        ASSERT_EQ(run("SET", ("v" + std::to_string(i) + "=1").c_str()), Lines{});
    EXPECT_EQ(run("SET", " one=more"), Lines{"Can't assign"});
    EXPECT_EQ(run("PATH", "c:\\bin"), Lines{"Can't assign"});
    EXPECT_EQ(run("PROMPT", "$g"), Lines{"Can't assign"});
    EXPECT_EQ(envstr("ONE"), "<unset>");
}

TEST_F(CmdInternal, PathAndPrompt) {
    EXPECT_EQ(run("PATH", ""), Lines{"PATH="});
    run("PATH", "  C:\\BIN;D:\\WORK");
    EXPECT_EQ(envstr("PATH"), "C:\\BIN;D:\\WORK");
    EXPECT_EQ(run("PATH", ""), Lines{"PATH=C:\\BIN;D:\\WORK"});
    // PATH=C:\DOS as typed at the DOS prompt: the "=" is no part of the directory list.
    run("PATH", "=C:\\DOS");
    EXPECT_EQ(envstr("PATH"), "C:\\DOS");
    run("PROMPT", " $p$g");
    EXPECT_EQ(envstr("PROMPT"), "$p$g");
    run("PROMPT", "=$n$g");
    EXPECT_EQ(envstr("PROMPT"), "$n$g");
    run("PROMPT", "");
    EXPECT_EQ(envstr("PROMPT"), "");   // set, and empty: the default prompt
}

TEST_F(CmdInternal, ChangeDirectory) {
    EXPECT_EQ(run("CD", ""), Lines{"C:\\TOOLS"});
    EXPECT_EQ(run("CHDIR", "d:"), Lines{"D:\\"});
    EXPECT_EQ(run("CD", "q:"), Lines{"Invalid drive specification"});

    EXPECT_EQ(run("CD", ".."), Lines{});
    EXPECT_STREQ(shellstate.curdir, "\\");
    EXPECT_EQ(run("CD", "\\tools"), Lines{});
    EXPECT_STREQ(shellstate.curdir, "\\TOOLS");
    EXPECT_EQ(run("CD", "\\nowhere"), Lines{"Invalid directory"});
    EXPECT_STREQ(shellstate.curdir, "\\TOOLS");

    // Another drive's directory changes; the current drive and directory stay.
    EXPECT_EQ(run("CD", "d:\\work"), Lines{});
    EXPECT_EQ(dosgetdrive(), 'C');
    EXPECT_STREQ(shellstate.curdir, "\\TOOLS");
    EXPECT_EQ(run("CD", "d:"), Lines{"D:\\WORK"});
    EXPECT_EQ(run("CD", "d:\\none"), Lines{"Invalid directory"});
}

TEST_F(CmdInternal, ChangeDrive) {
    EXPECT_EQ(run("D:", ""), Lines{});
    EXPECT_EQ(dosgetdrive(), 'D');
    EXPECT_EQ(shellstate.curdrive, 'D');
    EXPECT_STREQ(shellstate.curdir, "\\");
    // Not in the valid-drive table: neither a letter the machine lacks nor drive A.
    EXPECT_EQ(run("Q:", "ignored"), Lines{"Invalid drive specification"});
    EXPECT_EQ(run("A:", ""), Lines{"Invalid drive specification"});
    EXPECT_EQ(dosgetdrive(), 'D');
    EXPECT_EQ(run("C:", ""), Lines{});
    EXPECT_EQ(dosgetdrive(), 'C');
    // A drive of the table whose folder has gone is there no longer.
    fs::rename(d, base / "gone");
    EXPECT_EQ(run("D:", ""), Lines{"Nonexistent drive"});
    EXPECT_EQ(dosgetdrive(), 'C');
    fs::rename(base / "gone", d);
}

TEST_F(CmdInternal, MakeAndRemoveDirectory) {
    EXPECT_EQ(run("MD", "new"), Lines{});
    EXPECT_TRUE(fs::is_directory(c / "tools" / "new"));
    EXPECT_EQ(run("MKDIR", "new"), Lines{"Unable to create directory"});
    EXPECT_EQ(run("MD", "\\no\\such"), Lines{"Unable to create directory"});
    fs::create_directories(c / "tools" / "full" / "sub");
    EXPECT_EQ(run("RD", "full"), Lines{"Invalid path, not directory, or directory not empty"});
    EXPECT_EQ(run("RMDIR", "new"), Lines{});
    EXPECT_FALSE(fs::exists(c / "tools" / "new"));
    EXPECT_EQ(run("RD", "new"), Lines{"Invalid path, not directory, or directory not empty"});
}

TEST_F(CmdInternal, CttyAndWhatIsNotInternal) {
    EXPECT_EQ(run("CTTY", " com1"), Lines{"CTTY not supported"});
    clearcon();
    for (const char* name : {"DIR", "ECHO", "CLS", "FOO", "C:\\TOOLS\\FOO", "CDX", "A:B", ""})
        EXPECT_EQ(intcmd(name, ""), 0) << name;
    EXPECT_EQ(conlines(), Lines{});
}

TEST_F(CmdInternal, ExitEndsWithCodeZero) {
    EXPECT_EXIT(intcmd("EXIT", ""), ::testing::ExitedWithCode(0), "");
}

// A whole line through docmd: its messages are written on the physical screen at the
// cursor and then taken into the command screen.
TEST_F(CmdInternal, DocmdRunsTheShellsOwnCommands) {
    setlayout(0);
    auto cmdrow = [](int r) { return headless::vsrow(cmdscreen, r); };
    auto typed = [&](const std::string& line) {
        dosnewline();
        Dflush();
        docmd(line.c_str());
        return cmdrow(23);
    };
    EXPECT_EQ(typed(std::string(131, 'x')), "Command too long");
    EXPECT_EQ(typed("cd" + std::string(128, ' ')), "C:\\TOOLS");   // 130 characters: run
    EXPECT_EQ(typed("CD.."), "");
    EXPECT_STREQ(shellstate.curdir, "\\");
    EXPECT_EQ(typed("cd\\tools"), "");
    EXPECT_STREQ(shellstate.curdir, "\\TOOLS");
    EXPECT_EQ(typed("set path=x"), "");
    EXPECT_EQ(envstr("PATH"), "x");
    EXPECT_EQ(typed(std::string(70, 'n')), "Command name too long");
    EXPECT_EQ(typed("ctty com1"), "CTTY not supported");
}
