// The real vantor in an 80 x 25 pseudo-terminal, on temporary drives: the first screen,
// the typing line, the menu bar key, the history keys and "!" references, the ways
// out with their exit codes, the FULLCOLOR question, Ctrl+C and a fatal error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/env.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"
#include "tests/e2e/shellrun.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

// A temporary drive C: and home folder for one run of the shell.
class Shell : public e2e::ShellRun {
protected:
    Shell() : ShellRun("/tmp/vantor-e2e-XXXXXX") {}

    // extra holds further "NAME=value" settings.
    e2e::Options options(std::vector<std::string> extra = {"FULLCOLOR=y"}) {
        return shellOptions(extra);
    }

    // Wait for the first prompt.
    static bool ready(Term& t) {
        return t.started() && t.waitForRow(24, "C>") && t.settle(60);
    }

    // Type a line and press Enter, then wait for the output to settle.
    static void line(Term& t, const std::string& s) {
        t.send(s);
        t.key(Key::Enter);
        t.settle(60);
    }
};

TEST_F(Shell, FirstScreen) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();

    // The menu bar on row 0, each title at its column.
    const struct { int col; const char* title; } bar[] = {
        {0, "Command"}, {9, "Directory"}, {20, "File"}, {26, "Info"},
        {32, "Options"}, {41, "Programs"}, {51, "Tag"}, {56, "Volume/Disk"},
    };
    for (auto& b : bar)
        EXPECT_TRUE(e2e::textAt(t, 0, b.col, b.title)) << b.title;
    EXPECT_EQ(t.rowText(0), "Command  Directory  File  Info  Options  Programs  Tag  Volume/Disk");

    // The hint at row 10, column 10, and nothing else on the command screen.
    EXPECT_TRUE(e2e::textAt(t, 10, 10, "If you're not sure how to use Vantor, press F1 for help."));
    for (int r = 1; r < 24; r++) {
        if (r != 10) {
            EXPECT_EQ(t.rowText(r), "") << "row " << r << "\n" << t.dump();
        }
    }

    // The prompt, the cursor after it.
    EXPECT_EQ(t.rowText(24), "C>");
    EXPECT_EQ(t.cursorRow(), 24);
    EXPECT_EQ(t.cursorCol(), 2);
    EXPECT_TRUE(t.cursorVisible());
}

TEST_F(Shell, EnterOnEmptyLineScrollsAndPromptsAgain) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(23) == "C>"; })) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
    EXPECT_TRUE(e2e::textAt(t, 9, 10, "If you're not sure")) << "the hint scrolls up one row";
    EXPECT_EQ(t.rowText(10), "");
    EXPECT_EQ(t.cursorCol(), 2);
}

TEST_F(Shell, TypingAndBackspace) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("cdx");
    ASSERT_TRUE(t.waitForRow(24, "C>cdx")) << t.dump();
    EXPECT_EQ(t.cursorCol(), 5);
    t.key(Key::Backspace);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>cd"; })) << t.dump();
    EXPECT_EQ(t.cursorCol(), 4);

    // "x", Backspace, Enter runs an empty line: the screen is prepared and restored,
    // two new lines, and the next prompt.
    t.key(Key::Backspace);
    t.key(Key::Backspace);
    t.send("x");
    t.key(Key::Backspace);
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(22) == "C>" && t.rowText(24) == "C>"; }))
        << t.dump();
    EXPECT_EQ(t.rowText(23), "");
    EXPECT_TRUE(e2e::textAt(t, 8, 10, "If you're not sure"));
}

// A letter of the PC's character set typed in UTF-8 is entered on the typing line,
// as the first key of a line and after others, and reaches the command; a host file
// named in UTF-8 is listed under its own letters.
TEST_F(Shell, CodePageLettersAreTyped) {
    std::ofstream(drivec + "/\u00fcn\u00efc\u00f6d\u00e9.txt") << "x";
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("\u00e9");
    ASSERT_TRUE(t.waitForRow(24, "C>\u00e9")) << t.dump();
    t.key(Key::Backspace);
    line(t, "echo \u00fcn\u00efc\u00f6d\u00e9");
    EXPECT_TRUE(t.waitFor([&] { return t.rowText(22) == "\u00fcn\u00efc\u00f6d\u00e9"; }))
        << t.dump();
    line(t, "dir");
    EXPECT_TRUE(t.waitForText("\u00dcNIC\u00d6D\u00c9  TXT")) << t.dump();
}

TEST_F(Shell, InternalCommandWritesOnTheCommandScreen) {
    fs::create_directories(drivec + "/work");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    line(t, "cd work");
    line(t, "cd");
    EXPECT_TRUE(t.waitForText("C:\\WORK")) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
}

TEST_F(Shell, SlashOpensTheMenusOnlyAsFirstKey) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/");
    ASSERT_TRUE(t.waitForText("Run... (F5)")) << t.dump();
    t.key(Key::Down);
    EXPECT_TRUE(t.waitForRow(24, " Run a program")) << "the hint line of the first item";
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Run... (F5)"); })) << t.dump();
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();

    // After other characters "/" is part of the command line.
    t.send("dir/w");
    ASSERT_TRUE(t.waitForRow(24, "C>dir/w")) << t.dump();
    EXPECT_FALSE(t.contains("Run... (F5)"));
}

TEST_F(Shell, DirectoryWindowShrinksTheCommandScreen) {
    fs::create_directories(drivec + "/sub");
    std::ofstream(drivec + "/a.txt") << "x";
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/dv");
    ASSERT_TRUE(t.waitFor([&] { return t.contains("C:\\*.*"); })) << t.dump();
    t.settle(60);
    // The listing over rows 1-20, the command screen in rows 21-24 under it.
    EXPECT_TRUE(e2e::textAt(t, 1, 0, "╒══Dir═View")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 1, "SUB")) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
    EXPECT_EQ(t.rowText(21), "");

    // An arrow key on an empty line moves the listing's pointer; with text typed it
    // beeps and leaves the text.
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "\u25BA")) << "the pointer on the first entry";
    t.key(Key::Down);
    EXPECT_TRUE(t.waitFor([&] { return e2e::textAt(t, 3, 0, "\u25BA"); })) << t.dump();
    t.send("cd");
    int bells = t.bells();
    t.key(Key::Up);
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>cd");

    // A command runs over the whole command screen; afterwards the strip again.
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(22) == "C:\\"; })) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 1, 0, "╒══Dir═View")) << t.dump();

    // Esc closes the listing; the command screen covers rows 1-24 again.
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Dir═View"); })) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
    EXPECT_EQ(t.rowText(22), "C:\\");
}

TEST_F(Shell, KeypadZoomsInAndOut) {
    fs::create_directories(drivec + "/sub");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::KpPlus);   // no listing: open it
    ASSERT_TRUE(t.waitFor([&] { return t.contains("C:\\*.*"); })) << t.dump();
    t.key(Key::KpPlus);   // into SUB
    ASSERT_TRUE(t.waitFor([&] { return t.contains("C:\\SUB\\*.*"); })) << t.dump();
    t.key(Key::KpMinus);  // back out, the pointer on SUB
    ASSERT_TRUE(t.waitFor([&] { return t.contains(" C:\\*.* "); })) << t.dump();
    t.key(Key::KpMinus);  // the root: the drive list
    ASSERT_TRUE(t.waitFor([&] { return e2e::textAt(t, 2, 1, "c:"); })) << t.dump();
    int bells = t.bells();
    t.key(Key::KpMinus);  // nothing above the drive list
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
}

TEST_F(Shell, TimeDateRunsDateThenTimeEachAfterItsPrompt) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/it");
    ASSERT_TRUE(t.waitForText("Enter new date")) << t.dump();
    EXPECT_TRUE(t.contains("C>DATE")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Enter new time")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).rfind("Command", 0) == 0 && t.rowText(24) == "C>"; }))
        << t.dump();
    int date = -1, time = -1;
    for (int r = 1; r < 24; r++) {
        if (t.rowText(r) == "C>DATE")
            date = r;
        if (t.rowText(r) == "C>TIME")
            time = r;
    }
    EXPECT_GT(date, 0) << t.dump();
    EXPECT_GT(time, date) << t.dump();
    // Both went into the history as if typed.
    line(t, "history");
    EXPECT_TRUE(t.waitForText("   1 DATE")) << t.dump();
    EXPECT_TRUE(t.contains("   2 TIME")) << t.dump();
}

TEST_F(Shell, RunStartsTheProgramUnderThePointer) {
    {
        std::ofstream(drivec + "/hello") << "#!/bin/sh\necho hi from hello\n";
    }
    fs::permissions(drivec + "/hello", fs::perms::owner_all);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/dv");
    ASSERT_TRUE(t.waitFor([&] { return e2e::textAt(t, 2, 0, "\u25BAhello.exe"); })) << t.dump();
    t.key(Key::F5);
    ASSERT_TRUE(t.waitForText("hi from hello")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>"; })) << t.dump();
    EXPECT_TRUE(t.contains("C>hello")) << "the line run, after its prompt\n" << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 1, 0, "╒══Dir═View")) << "the listing is shown again\n" << t.dump();
}

TEST_F(Shell, FormatRunsTheDosFormatCommand) {
    fs::create_directories(root + "/a");
    e2e::Options o = options();
    o.env[1] += ";A=" + root + "/a,removable";
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/vf");
    ASSERT_TRUE(t.waitForText("Format diskette in drive A?")) << t.dump();
    EXPECT_FALSE(t.contains("A or B?"));
    t.send("y");
    ASSERT_TRUE(t.waitForText("Insert new diskette for drive A:")) << t.dump();
    EXPECT_TRUE(t.contains("C>Z:\\FORMAT.COM A:")) << t.dump();
    t.chr('c', e2e::CTRL);   // the program ends; the shell goes on
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>"; })) << t.dump();
    EXPECT_FALSE(t.exited());
}

TEST_F(Shell, RecallKeysStepThroughThreeEvents) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    line(t, "set a=1");
    line(t, "set b=2");
    line(t, "set c=3");
    auto shows = [&](const char* s) { return t.waitFor([&] { return t.rowText(24) == s; }); };

    t.key(Key::F3);
    EXPECT_TRUE(shows("C>set c=3")) << t.dump();
    EXPECT_EQ(t.cursorCol(), 9) << "the cursor after the recalled line";
    t.key(Key::F3);
    EXPECT_TRUE(shows("C>set b=2")) << t.dump();
    t.key(Key::F3);
    EXPECT_TRUE(shows("C>set a=1")) << t.dump();
    int bells = t.bells();
    t.key(Key::F3);
    EXPECT_TRUE(shows("C>")) << t.dump();
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << "past the oldest line: a beep";
    t.key(Key::F4);
    EXPECT_TRUE(shows("C>set a=1")) << t.dump();
    t.key(Key::F4);
    EXPECT_TRUE(shows("C>set b=2")) << t.dump();

    // The recalled line runs like a typed one.
    t.key(Key::Enter);
    t.settle(60);
    line(t, "set");
    EXPECT_TRUE(t.waitForText("B=2")) << t.dump();
}

TEST_F(Shell, BangBangIsOfferedForEditing) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    line(t, "set one=1");
    t.send("!!");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>set one=1"; })) << t.dump();
    EXPECT_EQ(t.rowText(23), "C>!!");
    EXPECT_EQ(t.cursorCol(), 11);
    // Edited, then run.
    t.key(Key::Backspace);
    t.send("2");
    t.key(Key::Enter);
    t.settle(60);
    line(t, "set");
    EXPECT_TRUE(t.waitForText("ONE=2")) << t.dump();

    // A reference to nothing says so and leaves an empty line.
    line(t, "!99");
    EXPECT_TRUE(t.waitForText("Event not found.")) << t.dump();
    EXPECT_EQ(t.rowText(24), "C>");
}

TEST_F(Shell, HelpFromTheCurrentDirectory) {
    fs::copy_file(std::string(SOURCE_DIR) + "/data/HELP.VNT", drivec + "/help.vnt");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F1);
    ASSERT_TRUE(t.waitForText("Vantor Help: Table of Contents")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Table of Contents"); })) << t.dump();
    EXPECT_TRUE(t.waitForRow(24, "C>"));
}

TEST_F(Shell, NoHelpFileSaysSo) {
    // Drive Z: (first on PATH) holds the installed help file; give it an empty folder.
    fs::create_directories(root + "/z");
    e2e::Options o = options();
    o.env[1] += ";Z=" + root + "/z";
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F1);
    ASSERT_TRUE(t.waitForText("Can't find help file \"HELP.VNT\".")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Can't find"); })) << t.dump();
    t.send("exit");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
}

// Under the reference host, with the build folder as drive D: the shell's files lie
// beside it, at D:\ .
e2e::Options hosted(e2e::Options o, std::vector<std::string> extra) {
    o.argv = {e2e::built("vhost"), e2e::built("vantor")};
    o.env[1] += std::string(";D=") + BUILD_DIR;
    for (auto& e : extra)
        o.env.push_back(e);
    return o;
}

TEST_F(Shell, UnderAHostHelpIsBesideTheShell) {
    Term t(hosted(options(), {}));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F1);
    ASSERT_TRUE(t.waitForText("Vantor Help: Table of Contents")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Table of Contents"); })) << t.dump();
    t.send("exit");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Shell, F9HandsOverToTheMenuProgram) {
    // Without the menu program F9 says so.
    {
        Term t(options());
        ASSERT_TRUE(ready(t)) << t.dump();
        t.key(Key::F9);
        ASSERT_TRUE(t.waitForText("TorvMenu is not installed.")) << t.dump();
    }
    // The host runs it after the shell has ended with the hand-over code.
    Term t(hosted(options(), {"DOSMENU=/bin/sh -c \"exit 7\""}));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F9);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 7);
    EXPECT_TRUE(e2e::isRestored(t));
}

TEST_F(Shell, ExitEndsWithCodeZero) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("exit");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_TRUE(e2e::isRestored(t));
    EXPECT_EQ(t.stderrText(), "");
}

TEST_F(Shell, QuitAsksFirst) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/cq");
    ASSERT_TRUE(t.waitForText("Do you want to exit this program?")) << t.dump();
    t.send("n");
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Do you want to exit"); })) << t.dump();
    t.settle(60);
    EXPECT_FALSE(t.exited());
    EXPECT_EQ(t.rowText(24), "C>");

    t.send("/cq");
    ASSERT_TRUE(t.waitForText("Do you want to exit this program?")) << t.dump();
    t.send("y");
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_TRUE(e2e::isRestored(t));
}

TEST_F(Shell, FullcolorQuestion) {
    Term t(options({}));
    ASSERT_TRUE(t.waitForText("Can your display show true colors?")) << t.dump();
    t.send("y");
    ASSERT_TRUE(t.waitForText("set fullcolor=y")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(ready(t)) << t.dump();
    // The answer is passed on in the environment.
    line(t, "set");
    EXPECT_TRUE(t.waitForText("FULLCOLOR=y")) << t.dump();
}

TEST_F(Shell, FullcolorSetAsksNothing) {
    for (const char* value : {"y", "n"}) {
        Term t(options({std::string("FULLCOLOR=") + value}));
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_FALSE(t.contains("true colors"));
        line(t, "set");
        EXPECT_TRUE(t.waitForText(std::string("FULLCOLOR=") + value)) << t.dump();
    }
}

TEST_F(Shell, CtrlCDoesNotEndTheShell) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.chr('c', e2e::CTRL);
    t.send("cd");
    t.chr('c', e2e::CTRL);
    ASSERT_TRUE(t.waitForRow(24, "C>cd")) << t.dump();
    t.settle(60);
    EXPECT_FALSE(t.exited());
    EXPECT_EQ(t.rowText(24), "C>cd") << "Ctrl+C types nothing";
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("C:\\")) << t.dump();
}

TEST_F(Shell, FatalErrorLeavesACleanTerminal) {
    // More variables than the shell's environment table holds: the shell cannot start.
    std::vector<std::string> many = {"FULLCOLOR=y"};
    for (int i = 0; i < ENVSLOTS + 5; i++)
        many.push_back("V" + std::to_string(i) + "=x");
    Term t(options(many));
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 1);
    EXPECT_EQ(t.stderrText(), "ERROR: can't initialize environment\n");
    EXPECT_TRUE(e2e::isRestored(t));
}

}  // namespace
