// The Program Setup Table in the real vantor, in an 80 x 25 pseudo-terminal on a
// temporary drive: the form cell by cell, a record typed in and saved, the Programs
// menu, the next start reading config.vnt back, Run on a document, the way Tab goes
// round the table, and a program whose command line is completed before it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/expect.h"
#include "tests/harness/harness.h"
#include "tests/e2e/shellrun.h"
#include "tests/unit/hostfile.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace fs = std::filesystem;

namespace {

// The full-colour palette: Primary Window white on blue.
enum { BLUE = 1, WHITE = 15 };

// Screen columns of the form's fields (the table area starts at column 4) and the
// screen row of the table's first row.
enum { NAMECOL = 8, EXTCOL = 21, MEMCOL = 28, MENUCOL = 38, PROMPTCOL = 47, CMDCOL = 58 };
enum { ROW1 = 3 };

class ProgSetup : public e2e::ShellRun {
protected:
    ProgSetup() : ShellRun("/tmp/vantor-prog-XXXXXX") {}

    void SetUp() override {
        ShellRun::SetUp();
        if (HasFatalFailure())
            return;
        // WS stands for a word processor, on drive T: on PATH: it writes down what it was
        // given.
        fs::create_directories(fs::path(root) / "tools");
        program(fs::path(root) / "tools" / "ws", "ws.out");
        std::ofstream(fs::path(drivec) / "letter.doc") << "Dear\r\n";
    }

    // A program that writes its arguments to the file out in the test's folder.
    void program(const fs::path& p, const std::string& out) {
        std::ofstream(p) << "#!/bin/sh\necho \"$*\" > '" << root << "/" << out << "'\n";
        fs::permissions(p, fs::perms::owner_all);
    }

    e2e::Options options(std::vector<std::string> env = {}) {
        env.push_back("FULLCOLOR=y");
        const char* path = std::getenv("PATH");
        env.push_back("PATH=" + root + "/tools:" + (path ? path : "/usr/bin:/bin"));
        return shellOptions(env, ";T=" + root + "/tools");
    }


    static bool formOpen(Term& t) { return t.waitForText("Program─Setup"); }

    // The Programs menu pulled down: its items, top to bottom.
    static std::string programsMenu(Term& t) {
        t.chr('/');
        t.settle(40);
        t.chr('p');
        t.settle(60);
        std::string items;
        for (int r = 1; r < 24; ++r) {
            std::string s = t.text(r, 41, 12);
            if (s.find("└") != std::string::npos)
                break;
            if (s.find("│") == 0)
                items += t.text(r, 43, 9) + "|";
        }
        t.key(Key::Esc);
        t.key(Key::Esc);
        t.settle(60);
        return items;
    }

    void config(const std::string& records) {
        std::ofstream(fs::path(drivec) / "config.vnt", std::ios::binary)
            << "Vantor program setup 1\r\n" << records;
    }
    std::string wsout() { return hostfile::readfile(fs::path(root) / "ws.out"); }

    // The directory window with its pointer on letter.doc.
    static void onletter(Term& t) {
        menu(t, 'd', 'v');
        ASSERT_TRUE(t.waitForText("Total Bytes")) << t.dump();
        for (int i = 0; i < 4 && t.ch(3, 0) != 0x25BA; ++i)
            press(t, Key::Down);
        ASSERT_EQ(t.text(3, 1, 10), "letter.doc") << t.dump();
        ASSERT_EQ(t.ch(3, 0), 0x25BAu) << t.dump();
    }
};

TEST_F(ProgSetup, TheFormCellByCell) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();

    EXPECT_TRUE(e2e::textAt(t, 0, 0, "┌Program─Setup─")) << t.dump();
    const struct { int col; const char* header; } headers[] = {
        {NAMECOL, "Name"}, {EXTCOL, "Ext"}, {MEMCOL, "Mem(K)"},
        {MENUCOL, "Menu?"}, {PROMPTCOL, "Prompt?"}, {CMDCOL, "Command"},
    };
    for (auto& h : headers) {
        EXPECT_TRUE(e2e::textAt(t, 1, h.col, h.header)) << h.header << "\n" << t.dump();
        EXPECT_TRUE(e2e::cellIs(t, 1, h.col, Want().fg(WHITE).bg(BLUE))) << h.header;
    }
    // Seventeen numbered rows of empty records.
    EXPECT_EQ(t.text(ROW1, 4, 3), " 1.");
    EXPECT_EQ(t.text(ROW1 + 16, 4, 3), "17.");
    EXPECT_EQ(t.text(ROW1 + 1, MEMCOL, 1), "0");
    EXPECT_EQ(t.text(ROW1 + 1, MENUCOL, 1), "n");
    EXPECT_EQ(t.text(ROW1 + 1, PROMPTCOL, 1), "n");
    EXPECT_TRUE(e2e::cellIs(t, ROW1 + 1, MENUCOL, Want().fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::textAt(t, 21, 2, "If you're not sure how to fill out this form, press F1 for help."));
    EXPECT_TRUE(e2e::textAt(t, 23, 1, "Use ↑, ↓, →, and ← to move highlight for editing.  Press Esc when done."))
        << t.dump();
    // Editing starts in row 1's Name.
    EXPECT_EQ(t.cursorRow(), ROW1);
    EXPECT_EQ(t.cursorCol(), NAMECOL);

    // F1 shows the form's help; Esc goes back to the same field.
    press(t, Key::F1);
    EXPECT_TRUE(t.waitForText("The Program Setup form")) << t.dump();
    press(t, Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return t.cursorRow() == ROW1 && t.cursorCol() == NAMECOL; }))
        << t.dump();
}

TEST_F(ProgSetup, MonochromeHeadersAreUnderlined) {
    Term t(options({"DOSVIDEO=mono"}));
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 1, NAMECOL, Want().ch('N').underline(true))) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, ROW1, NAMECOL - 1, Want().underline(false)));
}

// A record typed in and saved, the Programs menu, the next start, and Run on a document.
TEST_F(ProgSetup, TypedRecordIsSavedListedAndRuns) {
    {
        Term t(options());
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_EQ(programsMenu(t), "Setup... |");
        menu(t, 'p', 's');
        ASSERT_TRUE(formOpen(t)) << t.dump();
        t.send("WS");
        press(t, Key::Tab);
        t.send("DOC");   // the field is full: on to Mem(K)
        t.settle(60);
        EXPECT_EQ(t.cursorCol(), MEMCOL) << t.dump();
        press(t, Key::Tab);
        t.send("y");     // on to Prompt?
        t.settle(60);
        EXPECT_EQ(t.cursorCol(), PROMPTCOL) << t.dump();
        press(t, Key::Tab);
        t.send("WS");
        press(t, Key::Esc);
        ASSERT_TRUE(t.waitForText("Do you want to save this program setup?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.waitFor([&] { return !t.contains("Program─Setup"); })) << t.dump();
        EXPECT_EQ(programsMenu(t), "WS       |Setup... |");
    }
    // Start-up found no config.vnt: the table went where it looked, the current folder.
    std::string saved = hostfile::readfile(fs::path(drivec) / "config.vnt");
    EXPECT_EQ(saved.rfind("Vantor program setup 1\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("\r\n 1|WS|DOC|0|y|n|WS\r\n"), std::string::npos) << saved;

    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_EQ(programsMenu(t), "WS       |Setup... |");
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();
    EXPECT_EQ(t.text(ROW1, NAMECOL, 8), "WS      ");
    EXPECT_EQ(t.text(ROW1, EXTCOL, 3), "DOC");
    EXPECT_EQ(t.text(ROW1, MENUCOL, 1), "y");
    EXPECT_EQ(t.text(ROW1, CMDCOL, 2), "WS");
    press(t, Key::Esc);
    ASSERT_TRUE(t.waitForText("Do you want to save this program setup?")) << t.dump();
    t.send("n");
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Program─Setup"); })) << t.dump();

    // Run (F5) on LETTER.DOC runs WS with the file's name.
    onletter(t);
    press(t, Key::F5);
    ASSERT_TRUE(t.waitFor([&] { return !wsout().empty(); })) << t.dump();
    EXPECT_EQ(wsout(), "letter.doc\n");
    EXPECT_TRUE(t.waitForText("C>WS letter.doc")) << t.dump();

    // The Programs item runs WS with the file under the pointer as well.
    fs::remove(fs::path(root) / "ws.out");
    t.settle(60);
    menu(t, 'p', 'w');
    ASSERT_TRUE(t.waitFor([&] { return !wsout().empty(); })) << t.dump();
    EXPECT_EQ(wsout(), "letter.doc\n");
}

// A save that fails says why and keeps the form open with its edits, so the user can
// try again or leave with NO; the table stays in memory either way.
TEST_F(ProgSetup, FailedSaveKeepsTheFormOpen) {
    fs::create_directories(fs::path(drivec) / "config.vnt");   // a folder in the way
    Term t(options());
    ASSERT_TRUE(t.waitForText("Can't read \"CONFIG.VNT\".")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();
    t.send("WS");
    press(t, Key::Esc);
    ASSERT_TRUE(t.waitForText("Do you want to save this program setup?")) << t.dump();
    t.send("y");
    ASSERT_TRUE(t.waitFor([&] {
        return t.contains("\"C:\\CONFIG.VNT\": access denied.") && t.contains("Can't ");
    })) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("access denied"); })) << t.dump();
    ASSERT_TRUE(t.settle());
    EXPECT_TRUE(t.contains("Program─Setup")) << t.dump();
    EXPECT_EQ(t.text(ROW1, NAMECOL, 8), "WS      ") << t.dump();
    press(t, Key::Esc);
    ASSERT_TRUE(t.waitForText("Do you want to save this program setup?")) << t.dump();
    t.send("n");
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Program─Setup"); })) << t.dump();
    EXPECT_EQ(programsMenu(t), "Setup... |");   // WS is not on the menu (Menu? n)
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();
    EXPECT_EQ(t.text(ROW1, NAMECOL, 8), "WS      ") << t.dump();
}

// A program named like the record's command in the browsed folder (a downloaded
// archive's) is not what F5 on a document or the Programs item runs: the table's command
// is found along PATH. The typing line keeps DOS's rule and runs the one in the folder.
TEST_F(ProgSetup, ProgramPlantedInTheFolderIsNotRun) {
    config(" 1|WS|DOC|0|y|n|WS\r\n");
    for (const char* planted : {"ws", "WS.BAT"}) {
        SCOPED_TRACE(planted);
        fs::path p = fs::path(drivec) / planted;
        program(p, "planted.out");
        fs::remove(fs::path(root) / "ws.out");
        fs::remove(fs::path(root) / "planted.out");
        Term t(options());
        ASSERT_TRUE(ready(t)) << t.dump();
        onletter(t);
        press(t, Key::F5);
        ASSERT_TRUE(t.waitFor([&] { return !wsout().empty(); })) << t.dump();
        EXPECT_EQ(wsout(), "letter.doc\n");
        fs::remove(fs::path(root) / "ws.out");
        t.settle(60);
        menu(t, 'p', 'w');
        ASSERT_TRUE(t.waitFor([&] { return !wsout().empty(); })) << t.dump();
        EXPECT_EQ(wsout(), "letter.doc\n");
        EXPECT_FALSE(fs::exists(fs::path(root) / "planted.out"));
        fs::remove(p);
    }
    // Typed, the current folder comes first.
    program(fs::path(drivec) / "ws", "planted.out");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("ws typed");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return fs::exists(fs::path(root) / "planted.out"); })) << t.dump();
    EXPECT_EQ(hostfile::readfile(fs::path(root) / "planted.out"), "typed\n");
}

TEST_F(ProgSetup, TabFromTheLastFieldGoesBackToTheFirst) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'p', 's');
    ASSERT_TRUE(formOpen(t)) << t.dump();
    press(t, Key::Down, 29);
    press(t, Key::Right, 5);
    // Row 30 is the last one shown; the cursor is in its Command field.
    EXPECT_EQ(t.text(19, 4, 3), "30.") << t.dump();
    EXPECT_EQ(t.cursorRow(), 19);
    EXPECT_EQ(t.cursorCol(), CMDCOL);
    press(t, Key::Down);   // nothing below row 30
    EXPECT_EQ(t.cursorRow(), 19);
    press(t, Key::Tab);
    ASSERT_TRUE(t.waitFor([&] { return t.cursorRow() == ROW1 && t.cursorCol() == NAMECOL; }))
        << t.dump();
    EXPECT_EQ(t.text(ROW1, 4, 3), " 1.") << t.dump();

    // All 20 characters of a command show; the last one typed goes on to the next row.
    press(t, Key::Right, 5);
    t.send("12345678901234567890");
    ASSERT_TRUE(t.waitFor([&] { return t.cursorRow() == ROW1 + 1 && t.cursorCol() == NAMECOL; }))
        << t.dump();
    EXPECT_EQ(t.text(ROW1, CMDCOL, 20), "12345678901234567890") << t.dump();
}

TEST_F(ProgSetup, PromptFlagAsksToCompleteTheCommandLine) {
    config(" 2|ED|DOC|0|y|y|ws\r\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    onletter(t);

    // Esc at the question runs nothing.
    menu(t, 'p', 'e');
    ASSERT_TRUE(t.waitForText("Complete this DOS command line, and then press ENTER to run it."))
        << t.dump();
    EXPECT_TRUE(t.contains("ws")) << t.dump();
    EXPECT_TRUE(t.contains("letter.doc")) << "the file under the pointer is offered";
    press(t, Key::Esc);
    t.settle(150);
    EXPECT_EQ(wsout(), "");

    // Enter runs the command with the completed line.
    menu(t, 'p', 'e');
    ASSERT_TRUE(t.waitForText("Complete this DOS command line")) << t.dump();
    press(t, Key::End);
    t.send(" /x");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitFor([&] { return !wsout().empty(); })) << t.dump();
    EXPECT_EQ(wsout(), "letter.doc /x\n");
}

// A damaged file: the readable record is set up and the user is told once.
TEST_F(ProgSetup, DamagedFileIsToldOnce) {
    config("garbage\r\n\x01\x02\x03\r\n 3|WS|DOC|0|y|n|ws\r\n 4|TOOLONGNAME|DOC|0|y|n|ws\r\n");
    Term t(options());
    ASSERT_TRUE(t.waitForText("\"CONFIG.VNT\" has errors")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_EQ(programsMenu(t), "WS       |Setup... |");
}

}  // namespace
