// Real DOS programs (the FreeDOS programs of the shared folder) from the real vantor and
// kelda in an 80 x 25 pseudo-terminal: MORE's key waits, CHOICE's timeout, DEBUG's
// screen, MODE changing the video mode, the guide over DEBUG's prompt, and a DOS
// program piped into a program of the host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class DosPrograms : public e2e::ShellRun {
protected:
    DosPrograms() : ShellRun("/tmp/vantor-dosprogs-e2e-XXXXXX") {}

    void SetUp() override {
        ShellRun::SetUp();
        std::string from = e2e::sharedprogs();
        if (from.empty())
            GTEST_SKIP() << "the shared DOS programs are not there";
        for (const auto& e : fs::directory_iterator(from)) {
            std::string n = e.path().filename().string();
            if (n.size() > 4 && (n.ends_with(".COM") || n.ends_with(".EXE"))) {
                fs::copy_file(e.path(), drivec + "/" + n);
                fs::permissions(drivec + "/" + n, fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        std::ofstream f(drivec + "/NUMS.TXT", std::ios::binary);
        for (int i = 1; i <= 60; ++i)
            f << i << "\r\n";
    }

    e2e::Options options() { return shellOptions({"FULLCOLOR=y"}); }


    static int rowWith(const Term& t, const std::string& s) {
        for (int r = 24; r >= 0; --r)
            if (t.rowText(r).find(s) != std::string::npos)
                return r;
        return -1;
    }

    static void leave(Term& t) {
        t.send("exit");
        if (t.waitForRow(24, "C>exit")) {
            t.key(Key::Enter);
            t.waitExit();
        }
    }
};

// MORE waits for a key at each screenful and goes on with the next one.
TEST_F(DosPrograms, MoreWaitsForAKeyAtEachScreen) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "more < nums.txt")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return rowWith(t, "-- More --") == 24; })) << t.dump();
    EXPECT_EQ(t.rowText(23), "24") << t.dump();
    ASSERT_TRUE(t.settle(200));
    EXPECT_EQ(rowWith(t, "-- More --"), 24) << "it waits";
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(23) == "48"; })) << t.dump();
    t.send(" ");
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_GT(rowWith(t, "60"), rowWith(t, "59")) << t.dump();
    EXPECT_GT(rowWith(t, "59"), rowWith(t, "(48)")) << t.dump();
    leave(t);
}

// CHOICE takes the key typed, or its default when the time runs out; the shell reports
// the return code.
TEST_F(DosPrograms, ChoiceTakesAKeyOrTimesOut) {
    struct Case {
        const char* line;
        const char* typed;
        const char* report;
    } cases[] = {
        {"choice /t:n,1 Go", "", "Return Code = 2"},
        {"choice /t:n,30 Go", "y", "Return Code = 1"},
    };
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        ASSERT_TRUE(type(t, k.line)) << t.dump();
        ASSERT_TRUE(t.waitForText("Go[Y,N]?")) << t.dump();
        t.send(k.typed);
        ASSERT_TRUE(t.waitForText(k.report, 8000)) << t.dump();
        ASSERT_TRUE(prompt(t)) << t.dump();
        t.send("cls\r");
        ASSERT_TRUE(t.waitFor([&] { return rowWith(t, "Go[Y,N]?") < 0; })) << t.dump();
        ASSERT_TRUE(prompt(t)) << t.dump();
    }
    leave(t);
}

// DEBUG's prompt, a dump of its memory and Q back to the shell.
TEST_F(DosPrograms, DebugDumpsMemoryAtItsPrompt) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "debug")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-"; })) << t.dump();
    t.send("d 100 l 20\r");
    ASSERT_TRUE(t.waitForText(":0110  ")) << t.dump();
    int r = rowWith(t, ":0100  ");
    ASSERT_GT(r, 0) << t.dump();
    EXPECT_NE(t.rowText(r).find("00 00 00 00 00 00 00 00-00 00"), std::string::npos) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-"; })) << t.dump();
    t.send("q\r");
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_FALSE(t.contains("Return Code")) << t.dump();
    leave(t);
}

// MODE sets a video mode that the next program of the same command processor sees;
// there is no second (monochrome) adapter to find.
TEST_F(DosPrograms, ModeChangesTheVideoMode) {
    std::ofstream(drivec + "/MODES.BAT", std::ios::binary) << "mode bw80\r\nmode con\r\n";
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "modes")) << t.dump();
    ASSERT_TRUE(t.waitForText("Screen size: 80 columns, 25 rows, mode 2")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_FALSE(t.contains("Dual monitor")) << t.dump();
    leave(t);
}

// A DOS program's output piped into the host's sort (drive Z:'s SORT is a program of
// the host).
TEST_F(DosPrograms, ADosProgramPipesIntoAHostProgram) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "find \"5\" nums.txt | sort /r")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    int r = rowWith(t, "C>find");
    ASSERT_GE(r, 0) << t.dump();
    std::vector<std::string> want = {"59", "58", "57", "56", "55", "54", "53", "52",
                                     "51", "50", "5",  "45", "35", "25", "15"};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(t.rowText(r + 1 + static_cast<int>(i)), want[i]) << t.dump();
    leave(t);
}

// A DOS program's EXEC of COMMAND.COM /C reaches drive Z:'s command processor, and
// the DOS program that one runs draws on the command screen as well.
TEST_F(DosPrograms, ADosProgramsCommandProcessorRunsADrawingProgram) {
    for (const char* n : {"BIOSTEST.COM", "SHELLOUT.COM"})
        fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/" + n, drivec + "/" + n);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "shellout")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    int r = rowWith(t, "STR");
    ASSERT_GE(r, 0) << t.dump();
    int c = static_cast<int>(t.rowText(r).find("STR"));
    EXPECT_EQ(t.cell(r, c).fg.pc(), 15) << t.dumpCells(r, c, 3);
    EXPECT_EQ(t.cell(r, c).bg.pc(), 4) << t.dumpCells(r, c, 3);
    EXPECT_FALSE(t.contains("Return Code")) << t.dump();
    leave(t);
}

// DOS programs and programs of the host together: in one pipe either way (FIND is
// the shared DOS program, SORT drive Z:'s host program), and each starting the other
// (RUNNER.COM starts the host script SAYS, which reports through its return code),
// typed at the prompt and from a batch file run by COMMAND.COM.
TEST_F(DosPrograms, DosAndHostProgramsPipeIntoAndStartEachOther) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/RUNNER.COM", drivec + "/RUNNER.COM");
    {
        std::ofstream f(drivec + "/says");
        f << "#!/bin/sh\necho said so\nexit 5\n";
    }
    chmod((drivec + "/says").c_str(), 0755);
    struct Case {
        const char* line;
        const char* shows;   // a row that holds exactly this
        const char* code;    // what the shell reports, or null
    } cases[] = {
        {"find \"5\" nums.txt | sort /r | find \"8\"", "58", nullptr},
        {"sort /r < nums.txt | find \"59\"", "59", nullptr},
        {"runner says.exe", "said so", "Return Code = 5"},
    };
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        ASSERT_TRUE(type(t, k.line)) << t.dump();
        ASSERT_TRUE(prompt(t)) << t.dump();
        int r = rowWith(t, std::string("C>") + k.line);
        ASSERT_GE(r, 0) << t.dump();
        EXPECT_EQ(t.rowText(r + 1), k.shows) << t.dump();
        if (k.code) {
            EXPECT_GT(rowWith(t, k.code), r) << t.dump();
        }
    }
    std::ofstream(drivec + "/BOTH.BAT", std::ios::binary)
        << "@echo off\r\nfind \"5\" nums.txt | sort /r | find \"8\"\r\n"
           "sort /r < nums.txt | find \"59\"\r\nrunner says.exe\r\n"
           "if errorlevel 5 echo five\r\n";
    ASSERT_TRUE(type(t, "both")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    int r = rowWith(t, "C>both");
    ASSERT_GE(r, 0) << t.dump();
    const char* want[] = {"58", "59", "said so", "five"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.rowText(r + 1 + i), want[i]) << t.dump();
    leave(t);
}

// The guide pops up over DEBUG's own line input, and Esc gives DEBUG its screen back.
TEST_F(DosPrograms, TheGuideOverDebugsPrompt) {
    e2e::Options o = shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR));
    o.argv = {e2e::built("kelda")};
    Term t(o);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "C>"; })) << t.dump();
    t.send("debug\r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-"; })) << t.dump();
    t.send("d");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-d"; })) << t.dump();
    t.key(Key::Enter, e2e::ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") != std::string::npos; }))
        << t.dump();
    // DEBUG's line is DEBUG's: its entry, not the index.
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 5) == "DEBUG"; })) << t.dump();
    EXPECT_FALSE(t.contains("press Del for text")) << t.dump();
    EXPECT_EQ(t.text(0, 0, 2), "-d") << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; }))
        << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-d"; })) << t.dump();
    t.send("\b\bq\r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "C>"; })) << t.dump();
    t.send("exit\r");
    EXPECT_TRUE(t.waitExit()) << t.dump();
}

// From the shell's typing line with the guide resident: over DEBUG's own line the
// guide explains DEBUG, and over the DOS prompt it still looks at the typing line.
TEST_F(DosPrograms, TheGuideOverDebugsLineFromTheShell) {
    Term t(shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR)));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("Stay-Resident program should have been executed before Vantor.")) << t.dump();
    t.send("\r");
    ASSERT_TRUE(prompt(t)) << t.dump();
    ASSERT_TRUE(type(t, "debug")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-"; })) << t.dump();
    t.send("d 100");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-d 100"; })) << t.dump();
    t.key(Key::Enter, e2e::ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") != std::string::npos; }))
        << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 5) == "DEBUG"; })) << t.dump();
    EXPECT_FALSE(t.contains("press Del for text")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "-d 100"; })) << t.dump();
    t.send("\rq\r");
    ASSERT_TRUE(prompt(t)) << t.dump();
    t.send("sort /r");
    ASSERT_TRUE(t.waitForRow(24, "C>sort /r")) << t.dump();
    t.key(Key::Enter, e2e::ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 15) == "SORT [/R] [/+n]"; })) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitForRow(24, "C>sort /r")) << t.dump();
    t.key(Key::Esc);
    leave(t);
}

// A DOS program that spins (and so sleeps between looks) still ends on Ctrl+C, and the
// shell says how it ended.
TEST_F(DosPrograms, CtrlBreakEndsASpinningProgram) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/FAULTS.COM", drivec + "/FAULTS.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "faults S")) << t.dump();
    ASSERT_TRUE(t.settle(300));
    t.send("\x03");
    ASSERT_TRUE(t.waitForText("Ctrl-Break Termination")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    leave(t);
}

// A click as the terminal reports it (SGR 1006, 1-based cells) reaches a program that
// polls the buttons, in the driver's pixels of 8 x 8 a cell; the program waits for it
// asleep, and ends on the release.
TEST_F(DosPrograms, AClickReachesAProgramPollingTheMouse) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/CLICK.COM", drivec + "/CLICK.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "click")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rawOutput().find("\x1b[?1006h") != std::string::npos; }))
        << "the terminal was not asked for mouse reports";
    t.send("\x1b[<35;31;6M");   // a move first: the press comes where the pointer is
    t.send("\x1b[<0;31;6M");
    ASSERT_TRUE(t.waitForText("240,40 30,5")) << t.dump();
    t.send("\x1b[<0;31;6m");
    ASSERT_TRUE(prompt(t)) << t.dump();
    leave(t);
}

// A DOS program that resets the mouse driver has the terminal's mouse reports (asked
// for then, given back when it ends): a move shows its cursor, a press reaches its
// handler.
TEST_F(DosPrograms, TheMouseAnswersAProgramThatResetItsDriver) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/BIOSTEST.COM", drivec + "/BIOSTEST.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "biostest M")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rawOutput().find("\x1b[?1006h") != std::string::npos; }))
        << "the terminal was not asked for mouse reports";
    t.send("\x1b[<35;21;4M");
    ASSERT_TRUE(t.waitFor([&] { return t.cell(3, 20).bg.pc() == 7; })) << t.dumpCells(3, 18, 4);
    t.send("\x1b[<0;21;4M\x1b[<0;21;4m");
    t.settle(100);
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Return Code = 112")) << t.dump();
    ASSERT_TRUE(prompt(t)) << t.dump();
    std::string out = t.rawOutput();
    EXPECT_GT(out.rfind("\x1b[?1006l"), out.rfind("\x1b[?1006h")) << "the mouse was not given back";
    leave(t);
}

// A DOS program started by drive Z:'s COMMAND.COM (a batch file typed at the prompt)
// draws on the command screen as from the typing line: its INT 10h writes and video
// memory in their colours, over what was on the screen, and the batch file's next
// output goes on from where the program left the cursor.
TEST_F(DosPrograms, AProgramInABatchFileDrawsOnTheCommandScreen) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/BIOSTEST.COM", drivec + "/BIOSTEST.COM");
    std::ofstream(drivec + "/DRAW.BAT", std::ios::binary)
        << "@echo off\r\necho before\r\nbiostest W\r\necho after\r\npause\r\n";
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "draw")) << t.dump();
    ASSERT_TRUE(t.waitForText("Strike a key")) << t.dump();
    struct Want {
        int row, col;
        const char* text;
        int fg, bg;
    };
    const Want want[] = {{2, 3, "AAA", 14, 1}, {5, 16, "STR", 15, 4}, {7, 0, "M", 10, 2}};
    for (const Want& w : want) {
        EXPECT_EQ(t.rowText(w.row).substr(static_cast<size_t>(w.col), std::strlen(w.text)), w.text)
            << t.dump();
        EXPECT_EQ(t.cell(w.row, w.col).fg.pc(), w.fg) << t.dumpCells(w.row, w.col, 3);
        EXPECT_EQ(t.cell(w.row, w.col).bg.pc(), w.bg) << t.dumpCells(w.row, w.col, 3);
    }
    // What was on the screen before the program stays where the program did not write.
    EXPECT_GE(rowWith(t, "before"), 8) << t.dump();
    // The program left the cursor after "STR" (row 5, column 19).
    int after = rowWith(t, "after");
    ASSERT_GE(after, 5) << t.dump();
    EXPECT_TRUE(after > 5 || t.rowText(5).find("STRafter") != std::string::npos) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(prompt(t)) << t.dump();
    leave(t);
}

}  // namespace
