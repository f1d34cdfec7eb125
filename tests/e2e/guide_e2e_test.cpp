// The resident guide in an 80 x 25 pseudo-terminal: started from the Linux side (its own
// session with COMMAND.COM's prompt) and from the shell's typing line; the pop-up on
// Alt+Enter with the entry, its mark and parts, the pages, the index, Esc and Alt+Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::ALT;
using e2e::Key;
namespace fs = std::filesystem;
using e2e::Term;
using e2e::Want;

namespace {

struct Shot {
    uint32_t ch;
    int fg, bg;
    bool blink;
    bool operator==(const Shot&) const = default;
};

std::vector<Shot> shot(const Term& t) {
    std::vector<Shot> v;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            e2e::Cell k = t.cell(r, c);
            uint32_t ch = k.blank() ? ' ' : k.ch;
            v.push_back({ch, k.fg.pc(), k.bg.pc(), k.blink});
        }
    return v;
}

// The first cell that differs, for the failure message.
std::string firstdiff(const std::vector<Shot>& a, const std::vector<Shot>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return "row " + std::to_string(i / 80) + " col " + std::to_string(i % 80);
    return "none";
}

bool hasrow(const Term& t, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (t.rowText(r) == text)
            return true;
    return false;
}

class Guide : public e2e::ShellRun {
protected:
    Guide() : ShellRun("/tmp/vantor-guide-e2e-XXXXXX") {}

    // kelda from a Linux shell: drive C: and the build folder as E:.
    e2e::Options kelda(std::vector<std::string> extra = {}) {
        e2e::Options o = shellOptions(extra, ";E=" + std::string(BUILD_DIR));
        o.argv = {e2e::built("kelda")};
        return o;
    }

    // The shell started, the guide installed from its typing line (E: is the build
    // folder) past the shell's Stay-Resident warning.
    void installfromtypingline(Term& t) {
        ASSERT_TRUE(t.waitForRow(0, "Command")) << t.dump();
        ASSERT_TRUE(t.settle());
        t.send("E:\\KELDA\r");
        ASSERT_TRUE(t.waitForText("Stay-Resident program should have been executed before Vantor."))
            << t.dump();
        t.send("\r");
        ASSERT_TRUE(t.waitForText("Stay-Resident Termination")) << t.dump();
        ASSERT_TRUE(t.settle());
    }

    // Type a line at the prompt and press Alt+Enter: the pop-up opens.
    void popup(Term& t, const char* line) {
        t.send(line);
        ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()).find(line) != std::string::npos; }))
            << t.dump();
        t.key(Key::Enter, ALT);
        ASSERT_TRUE(t.waitForRow(0, "K E L D A")) << t.dump();
        ASSERT_TRUE(t.settle());
    }

    void prompt(Term& t) {
        ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "C>"; })) << t.dump();
    }
};

// Colour mode 3: window 03h, highlight 0Bh, bars 30h; the mark XORs with B3h.
const Want kMarked = Want().fg(8).bg(3).blink();
const Want kTyped = Want().fg(11).bg(0);

TEST_F(Guide, FromLinuxSortEntryMarkPagesAndEscRestores) {
    Term t(kelda());
    ASSERT_TRUE(t.waitForText("TO ENTER KELDA: Hold down Alt and press enter")) << t.dump();
    prompt(t);
    t.send("sort /r");
    ASSERT_TRUE(t.waitForRow(t.cursorRow(), "C>sort /r"));
    ASSERT_TRUE(t.settle());
    std::vector<Shot> before = shot(t);
    int crow = t.cursorRow(), ccol = t.cursorCol();

    popup(t, "");
    EXPECT_EQ(t.text(4, 7, 15), "SORT [/R] [/+n]") << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 4, 7, Want(kMarked).ch('S')));
    EXPECT_TRUE(e2e::cellIs(t, 4, 8, Want(kTyped).ch('O')));
    EXPECT_NE(t.rowText(8).find("Purpose:  Reads lines"), std::string::npos) << t.dump();
    EXPECT_EQ(t.text(0, 0, 9), "C>sort /r");
    EXPECT_NE(t.rowText(24).find("F1help  F2terms F3keys"), std::string::npos) << t.dump();

    // Right: the mark on /R and its text.
    t.key(Key::Right);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(8).find("/R sorts in reverse") != std::string::npos; }))
        << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 4, 7, Want(kTyped).ch('S')));
    EXPECT_TRUE(e2e::cellIs(t, 4, 13, Want(kMarked).ch('/')));

    // F1 and F2, each twice: the page shows both times.
    for (Key k : {Key::F1, Key::F1, Key::F2, Key::F2}) {
        t.key(k);
        const char* want = k == Key::F1 ? " ***  USING  KELDA  *** " : "Command parameter [parameter]";
        int row = k == Key::F1 ? 14 : 6;
        ASSERT_TRUE(t.waitFor([&] { return t.text(row, 6, static_cast<int>(std::string(want).size())) == want; }))
            << t.dump();
        EXPECT_TRUE(e2e::cellIs(t, row, 5, Want().cp437(0xDD)));
    }

    // PgDn on the last entry (SORT) gives the first.
    t.key(Key::PgDn);
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 6) == "ASSIGN"; })) << t.dump();
    EXPECT_EQ(t.text(6, 6, 10), "          ");  // the F2 page went with the key

    // Esc: every cell as it was, the cursor back after the command.
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.settle());
    std::vector<Shot> after = shot(t);
    EXPECT_TRUE(before == after) << firstdiff(before, after) << "\n" << t.dump();
    EXPECT_EQ(t.cursorRow(), crow);
    EXPECT_EQ(t.cursorCol(), ccol);

    // Plain Enter runs what is typed.
    t.key(Key::Esc);  // COMMAND.COM cancels the line
    ASSERT_TRUE(t.settle());
    t.send("echo plain enter\r");
    ASSERT_TRUE(t.waitFor([&] { return hasrow(t, "plain enter"); })) << t.dump();
    t.send("exit\r");
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_TRUE(e2e::isRestored(t));
}

TEST_F(Guide, FromLinuxDirGivesDebugWithIndexAndAltEscKeepsTheHelp) {
    Term t(kelda());
    prompt(t);
    popup(t, "dir");
    EXPECT_EQ(t.text(4, 7, 5), "DEBUG") << t.dump();
    EXPECT_EQ(t.text(13, 32, 18), "press Del for text") << t.dump();
    EXPECT_NE(t.rowText(10).find("ASSIGN"), std::string::npos) << t.dump();
    // The current entry is highlighted: from the cell before its name (XOR 77h on bars 30h).
    EXPECT_TRUE(e2e::cellIs(t, 12, 23, Want().ch('D').fg(7).bg(4)));

    // Alt+Esc: the explanation stays, scrolled up one line, the command line on row 24.
    t.send("\x1b\x1b");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>dir"; })) << t.dump();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.text(3, 7, 5), "DEBUG") << t.dump();
    EXPECT_NE(t.rowText(7).find("Purpose:  Tests and changes programs"), std::string::npos) << t.dump();
    EXPECT_EQ(t.cursorRow(), 24);
    EXPECT_EQ(t.cursorCol(), 5);
    EXPECT_TRUE(e2e::cellIs(t, 3, 7, Want().ch('D').fg(7).bg(0)));

    // The command goes on as typed.
    t.send("\r");
    ASSERT_TRUE(t.waitForText("Directory of")) << t.dump();
    t.send("exit\r");
    ASSERT_TRUE(t.waitExit()) << t.dump();
}

// Under a prompt that shows the version ($v), the guide knows the prompt on the screen,
// whether COMMAND.COM drew it (from Linux) or the shell's typing line: the command typed
// after it is found, and no index opens.
TEST_F(Guide, VersionPromptIsKnown) {
    for (bool fromshell : {false, true}) {
        SCOPED_TRACE(fromshell ? "typing line" : "COMMAND.COM");
        e2e::Options o = fromshell ? shellOptions({"FULLCOLOR=y", "PROMPT=$v$g"}, ";E=" + std::string(BUILD_DIR))
                                   : kelda({"PROMPT=$v$g"});
        Term t(o);
        if (fromshell) {
            ASSERT_TRUE(t.waitForRow(0, "Command")) << t.dump();
            ASSERT_TRUE(t.settle());
            t.send("E:\\KELDA\r");
            ASSERT_TRUE(t.waitForText("Press any key to continue")) << t.dump();
            t.key(Key::Enter);
            ASSERT_TRUE(t.waitForText("Stay-Resident Termination")) << t.dump();
        } else {
            ASSERT_TRUE(t.waitForText("TO ENTER KELDA: Hold down Alt and press enter")) << t.dump();
        }
        ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "DOS Version  3.30 >"; }))
            << t.dump();
        popup(t, "sort /r");
        EXPECT_EQ(t.text(4, 7, 15), "SORT [/R] [/+n]") << t.dump();
        EXPECT_FALSE(t.contains("press Del for text")) << t.dump();
        t.key(Key::Esc);
        ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; }))
            << t.dump();
    }
}

TEST_F(Guide, SecondStartIsAlreadyInMemory) {
    Term t(kelda());
    prompt(t);
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("KELDA already in memory: Hold down Alt and press enter.")) << t.dump();
    prompt(t);
    popup(t, "set");
    EXPECT_EQ(t.text(4, 7, 3), "SET") << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; }));
    ASSERT_TRUE(t.settle());
    t.key(Key::Esc);  // COMMAND.COM cancels the line
    ASSERT_TRUE(t.settle());
    t.send("exit\r");
    ASSERT_TRUE(t.waitExit()) << t.dump();
}

TEST_F(Guide, PromptWithPathIsRefusedWithExitCode9) {
    Term t(kelda({"PROMPT=$p$g"}));
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 9);
    EXPECT_TRUE(t.contains("KELDA NOT installed: e or p meta character in last prompt line")) << t.dump();
    EXPECT_TRUE(t.contains("SOLUTION: Create multi-line prompt by adding $_$n$g")) << t.dump();
    EXPECT_TRUE(t.contains("to prompt in AUTOEXEC.BAT file.")) << t.dump();
}

TEST_F(Guide, HelpAndVersionBeforeTheMachine) {
    for (const char* opt : {"--help", "--version"}) {
        e2e::Options o = kelda();
        o.argv.push_back(opt);
        Term t(o);
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 0);
        EXPECT_FALSE(t.altScreen());
        EXPECT_TRUE(t.contains(opt[2] == 'h' ? "Usage: kelda" : "kelda 1.0")) << t.dump();
    }
}

TEST_F(Guide, FromTheShellsTypingLine) {
    e2e::Options o = shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR));
    Term t(o);
    installfromtypingline(t);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(t.contains("TO ENTER KELDA: Hold down Alt and press enter")) << t.dump();
    t.send("sort /r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24).find("sort /r") != std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.settle());
    std::vector<Shot> before = shot(t);
    t.key(Key::Enter, ALT);
    ASSERT_TRUE(t.waitForRow(0, "K E L D A")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 15) == "SORT [/R] [/+n]"; })) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 4, 7, Want(kMarked).ch('S')));
    t.key(Key::Right);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(8).find("/R sorts in reverse") != std::string::npos; }))
        << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 4, 13, Want(kMarked).ch('/')));
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.settle());
    std::vector<Shot> after = shot(t);
    EXPECT_TRUE(before == after) << firstdiff(before, after) << "\n" << t.dump();

    // A second start from the typing line finds the guide in memory.
    t.send("\x1b");
    ASSERT_TRUE(t.settle());
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("KELDA already in memory")) << t.dump();
}

// A DOS program that hooks INT 09h while the guide is resident comes first in the
// chain, as the last installed: its handler sees Alt+Enter (the Alt and Enter make
// codes it counts) and chains on to the guide, which pops up; the keys the pop-up reads
// are the guide's, and the program's next keys are its own again.
TEST_F(Guide, ADosProgramsKeyboardHandlerComesBeforeTheGuide) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/BIOSTEST.COM", drivec + "/BIOSTEST.COM");
    Term t(shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR)));
    installfromtypingline(t);
    if (HasFatalFailure())
        return;
    t.send("biostest H");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24).find("biostest H") != std::string::npos; })) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.settle(200));
    t.key(Key::Enter, ALT);
    ASSERT_TRUE(t.waitForRow(0, "K E L D A")) << t.dump();
    ASSERT_TRUE(t.settle());
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.settle());
    t.send("ab");
    // Alt, Enter, a, b.
    ASSERT_TRUE(t.waitForText("Return Code = 4")) << t.dump();
}

// Over a DOS program's own line input (its prompt is not the DOS prompt) the guide
// looks up what was typed since the line began, as it does on the typing line.
TEST_F(Guide, OverAProgramsLineInputTheTypedCommandIsExplained) {
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/ASK.COM", drivec + "/ASK.COM");
    Term t(shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR)));
    installfromtypingline(t);
    if (HasFatalFailure())
        return;
    t.send("ask\r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "Command?"; })) << t.dump();
    t.send("sort /r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "Command? sort /r"; })) << t.dump();
    t.key(Key::Enter, ALT);
    ASSERT_TRUE(t.waitForRow(0, "K E L D A")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 15) == "SORT [/R] [/+n]"; })) << t.dump();
    EXPECT_FALSE(t.contains("press Del for text")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(t.cursorRow()) == "Command? sort /r"; })) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Return Code = 7")) << t.dump();
}

// Alt+Esc at the typing line keeps the help above the command line, and the shell takes
// the screen back at once, as after a program: its menu bar is drawn again, and the
// next command scrolls the kept help up with everything else.
TEST_F(Guide, AltEscAtTheTypingLineGivesTheShellItsScreen) {
    Term t(shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR)));
    ASSERT_TRUE(t.waitForRow(0, "Command")) << t.dump();
    ASSERT_TRUE(t.settle());
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("Press any key to continue")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Stay-Resident Termination")) << t.dump();
    ASSERT_TRUE(t.settle());
    t.send("sort /r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24).find("sort /r") != std::string::npos; })) << t.dump();
    t.key(Key::Enter, ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 15) == "SORT [/R] [/+n]"; })) << t.dump();
    t.key(Key::Esc, ALT);
    ASSERT_TRUE(t.waitForRow(0, "Command  Directory  File")) << t.dump();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.text(3, 7, 15), "SORT [/R] [/+n]") << t.dump();
    EXPECT_EQ(t.rowText(24), "C>sort /r") << t.dump();
    auto purpose = [&] {
        for (int r = 1; r < 24; ++r)
            if (t.rowText(r).find("Purpose:  Reads lines") != std::string::npos)
                return r;
        return -1;
    };
    int kept = purpose();
    ASSERT_GT(kept, 1) << t.dump();

    t.key(Key::Esc);   // the typed line goes; the help stays
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C>"; })) << t.dump();
    t.send("echo done\r");
    ASSERT_TRUE(t.waitFor([&] { return hasrow(t, "done"); })) << t.dump();
    ASSERT_TRUE(t.settle());
    int now = purpose();
    EXPECT_GE(now, 1) << t.dump();
    EXPECT_LT(now, kept) << t.dump();   // scrolled up with the command's lines
    EXPECT_TRUE(t.waitForRow(0, "Command  Directory  File")) << t.dump();
}

// A terminal with the kitty keyboard protocol reports Alt+Enter and Alt+Esc itself.
TEST_F(Guide, KittyAltEnterAndAltEscAtTheTypingLine) {
    e2e::Options o = shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR));
    o.kitty = true;
    Term t(o);
    ASSERT_TRUE(t.waitForRow(0, "Command")) << t.dump();
    ASSERT_TRUE(t.settle());
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("Press any key to continue")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Stay-Resident Termination")) << t.dump();
    ASSERT_TRUE(t.settle());
    ASSERT_NE(t.kittyFlags(), 0);
    t.send("set");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24).find("set") != std::string::npos; })) << t.dump();
    t.key(Key::Enter, ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.text(4, 7, 3) == "SET"; })) << t.dump();
    t.key(Key::Esc, ALT);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).find("K E L D A") == std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.text(3, 7, 3), "SET") << t.dump();   // kept, scrolled up one line
}

TEST_F(Guide, FromTheShellPromptWithPathIsRefused) {
    Term t(shellOptions({"FULLCOLOR=y"}, ";E=" + std::string(BUILD_DIR)));
    ASSERT_TRUE(t.waitForRow(0, "Command")) << t.dump();
    ASSERT_TRUE(t.settle());
    t.send("PROMPT $p$g\r");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "C:\\>"; })) << t.dump();
    t.send("E:\\KELDA\r");
    ASSERT_TRUE(t.waitForText("Return Code = 9")) << t.dump();
    EXPECT_TRUE(t.contains("KELDA NOT installed: e or p meta character in last prompt line")) << t.dump();
    EXPECT_TRUE(t.contains("SOLUTION: Create multi-line prompt by adding $_$n$g")) << t.dump();
    EXPECT_FALSE(t.contains("Stay-Resident")) << t.dump();
}

}  // namespace
