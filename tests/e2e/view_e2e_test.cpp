// The file viewer in the real vantor, in an 80 x 25 pseudo-terminal on a temporary
// drive: the frame, title, label and hint cell by cell; paging a 3,000-line file; a
// 300-character line at its four horizontal offsets; a hex dump; a dBASE file; a menu
// command and F5 chosen inside the viewer; keypad + on a file of the directory window.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace {

// The full-colour palette: Primary Window white on blue, Highlight yellow on blue,
// Frame light cyan on blue; the hint line light grey on black.
enum { BLACK = 0, BLUE = 1, GREY = 7, CYAN = 11, YELLOW = 14, WHITE = 15 };

class Viewer : public e2e::ShellRun {
protected:
    Viewer() : ShellRun("/tmp/vantor-view-XXXXXX") {}

    e2e::Options options() { return shellOptions({"FULLCOLOR=y"}); }

    void file(const std::string& name, const std::string& bytes) {
        std::ofstream(drivec + "/" + name, std::ios::binary) << bytes;
    }


    // File View... on a name.
    static bool view(Term& t, const std::string& name) {
        menu(t, 'f', 'v');
        if (!t.waitForText("Type the name of the file you want to view."))
            return false;
        for (char c : name)
            t.chr(c);
        t.key(Key::Enter);
        return t.waitForRow(24, "to scan.") && t.settle(60);
    }
    // Text row r of the viewer (screen row r + 2), columns 1 to 78, trailing blanks
    // removed.
    static std::string row(const Term& t, int r) {
        std::string s = t.text(r + 2, 1, 78);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(Viewer, FrameTitleLabelAndHint) {
    file("notes.txt", "first\r\nform\x0c" "feed\r\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "notes.txt")) << t.dump();

    // " C:\NOTES.TXT " is 14 wide: centred from column 33, the label from column 3.
    EXPECT_EQ(t.rowText(1), "╒══File═View═════════════════════ C:\\NOTES.TXT ════════════════════════════════╕")
        << t.dump();
    EXPECT_EQ(t.rowText(23), "╘══════════════════════════════════════════════════════════════════════════════╛");
    for (int r = 2; r <= 22; r++) {
        EXPECT_TRUE(e2e::cellIs(t, r, 0, Want().ch(0x2502).fg(CYAN).bg(BLUE))) << r;
        EXPECT_TRUE(e2e::cellIs(t, r, 79, Want().ch(0x2502).fg(CYAN).bg(BLUE))) << r;
    }
    EXPECT_TRUE(e2e::cellIs(t, 1, 33, Want().ch(' ').fg(CYAN).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 1, 5, Want().ch('l').fg(CYAN).bg(BLUE)));
    // The lines: text white on blue, the form feed a highlighted L, then the end line.
    EXPECT_EQ(row(t, 0), "first");
    EXPECT_EQ(row(t, 1), "formLfeed");
    EXPECT_TRUE(e2e::cellIs(t, 2, 1, Want().ch('f').fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 3, 5, Want().ch('L').fg(YELLOW).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 3, 6, Want().ch('f').fg(WHITE).bg(BLUE)));
    EXPECT_EQ(t.text(4, 0, 80), "│" + std::string() + [] {
        std::string s;
        for (int i = 0; i < 78; i++) s += "─";
        return s;
    }() + "│");
    EXPECT_TRUE(e2e::cellIs(t, 4, 1, Want().fg(CYAN).bg(BLUE)));
    EXPECT_EQ(row(t, 3), "");
    // Indicators: nothing to the left, right, above; the end shown, so no down arrow.
    EXPECT_TRUE(e2e::cellIs(t, 1, 1, Want().ch(0x2550)));
    EXPECT_TRUE(e2e::cellIs(t, 1, 77, Want().ch(0x2550)));
    EXPECT_TRUE(e2e::cellIs(t, 2, 79, Want().ch(0x2502)));
    EXPECT_TRUE(e2e::cellIs(t, 22, 79, Want().ch(0x2502)));
    EXPECT_EQ(t.rowText(24), "Use ←, →, PgUp, PgDn, Home, and End to scan.  Press Esc or ZoomOut when done.");
    EXPECT_TRUE(e2e::cellIs(t, 24, 0, Want().ch('U').fg(GREY).bg(BLACK)));

    // Esc closes the viewer and gives the screen back.
    press(t, Key::Esc);
    EXPECT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    EXPECT_FALSE(t.contains("File═View"));
}

TEST_F(Viewer, LongPathLeavesTheLabelOut) {
    std::string dir = "dirone12/dirtwo12/dirthree/dirfour1/dirfive1";
    std::filesystem::create_directories(drivec + "/" + dir);
    file(dir + "/notes.txt", "x\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "dirone12\\dirtwo12\\dirthree\\dirfour1\\dirfive1\\notes.txt")) << t.dump();
    // 59 columns of title from column 10; no room for the label before it.
    EXPECT_EQ(t.rowText(1),
              "╒═════════ C:\\DIRONE12\\DIRTWO12\\DIRTHREE\\DIRFOUR1\\DIRFIVE1\\NOTES.TXT ══════════╕")
        << t.dump();
}

TEST_F(Viewer, PagingThroughThreeThousandLines) {
    std::string text;
    char line[16];
    for (int i = 0; i < 3000; i++) {
        std::snprintf(line, sizeof line, "line %04d\n", i);
        text += line;
    }
    file("big.log", text);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "big.log")) << t.dump();
    EXPECT_EQ(row(t, 0), "line 0000");
    EXPECT_EQ(row(t, 20), "line 0020");
    EXPECT_EQ(t.ch(22, 79), 0x25BCu);   // more below
    EXPECT_EQ(t.ch(2, 79), 0x2502u);    // the first page

    press(t, Key::PgDn);
    EXPECT_EQ(row(t, 0), "line 0021") << t.dump();
    EXPECT_EQ(t.ch(2, 79), 0x25B2u);
    press(t, Key::PgDn, 2);
    EXPECT_EQ(row(t, 0), "line 0063");
    press(t, Key::PgUp);
    EXPECT_EQ(row(t, 0), "line 0042");
    press(t, Key::Home);
    EXPECT_EQ(row(t, 0), "line 0000");
    press(t, Key::PgUp);   // on the first page: the first page again
    EXPECT_EQ(row(t, 0), "line 0000");

    // End: the last page of 21 lines starts at line 2982; the end line below 2999.
    t.key(Key::End);
    ASSERT_TRUE(t.waitFor([&] { return row(t, 0) == "line 2982"; })) << t.dump();
    t.settle(60);
    EXPECT_EQ(row(t, 17), "line 2999");
    EXPECT_EQ(t.ch(20, 1), 0x2500u);
    EXPECT_EQ(t.ch(22, 79), 0x2502u);
    EXPECT_FALSE(t.contains("Press Esc to cancel."));
    press(t, Key::PgDn);   // at the end: nothing changes
    EXPECT_EQ(row(t, 0), "line 2982");
    press(t, Key::PgUp);
    EXPECT_EQ(row(t, 0), "line 2961");
    EXPECT_EQ(t.ch(22, 79), 0x25BCu);
    press(t, Key::Home);
    EXPECT_EQ(row(t, 0), "line 0000");
    EXPECT_EQ(t.ch(2, 79), 0x2502u);
}

TEST_F(Viewer, LongLineAtFourOffsets) {
    std::string l;
    for (int i = 0; i < 300; i++)
        l += static_cast<char>('A' + i / 60);   // 60 each of A B C D E
    file("wide.txt", l + "\nshort\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "wide.txt")) << t.dump();
    EXPECT_EQ(row(t, 0), std::string(60, 'A') + std::string(18, 'B'));
    EXPECT_EQ(t.ch(1, 1), 0x2550u);
    EXPECT_EQ(t.ch(1, 77), 0x25BAu);   // goes on to the right
    press(t, Key::Left);                 // at offset 0: nothing
    EXPECT_EQ(t.ch(1, 1), 0x2550u);

    press(t, Key::Right);
    EXPECT_EQ(row(t, 0), std::string(60, 'B') + std::string(18, 'C')) << t.dump();
    EXPECT_EQ(t.ch(1, 1), 0x25C4u);
    EXPECT_EQ(row(t, 1), "");       // "short" lies left of the offset
    press(t, Key::Right);
    EXPECT_EQ(row(t, 0), std::string(60, 'C') + std::string(18, 'D'));
    EXPECT_EQ(t.ch(1, 77), 0x25BAu);
    // At 180 the line's 255 characters end within the area.
    press(t, Key::Right);
    EXPECT_EQ(row(t, 0), std::string(60, 'D') + std::string(15, 'E'));
    EXPECT_EQ(t.ch(1, 77), 0x2550u);
    press(t, Key::Right);                // nothing further right
    EXPECT_EQ(row(t, 0), std::string(60, 'D') + std::string(15, 'E'));
    press(t, Key::Left);
    EXPECT_EQ(row(t, 0), std::string(60, 'C') + std::string(18, 'D'));
    press(t, Key::Home);
    EXPECT_EQ(row(t, 0), std::string(60, 'A') + std::string(18, 'B'));
    EXPECT_EQ(row(t, 1), "short");
}

TEST_F(Viewer, HexDumpAndTheFirst200Bytes) {
    std::string bin;
    for (int i = 0; i < 32; i++)
        bin += static_cast<char>(i * 8);
    file("data.bin", bin);
    // A NUL after the first 200 bytes leaves the file text.
    file("late.txt", std::string(210, 'x') + std::string(1, '\0') + "\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "data.bin")) << t.dump();
    EXPECT_EQ(row(t, 0), "      0   00 08 10 18 20 28 30 38  40 48 50 58 60 68 70 78   ···· (08@HPX`hpx")
        << t.dump();
    EXPECT_EQ(row(t, 1), "     10   80 88 90 98 A0 A8 B0 B8  C0 C8 D0 D8 E0 E8 F0 F8   ················");
    EXPECT_EQ(t.ch(4, 1), 0x2500u);
    press(t, Key::Esc);
    ASSERT_TRUE(view(t, "late.txt")) << t.dump();
    EXPECT_EQ(row(t, 0), std::string(78, 'x'));
    press(t, Key::Right, 3);
    EXPECT_EQ(row(t, 0), std::string(30, 'x') + "@");
    EXPECT_TRUE(e2e::cellIs(t, 2, 31, Want().ch('@').fg(YELLOW).bg(BLUE)));
}

TEST_F(Viewer, DbaseFile) {
    std::string h(32, '\0');
    h[0] = 0x03;
    h[1] = 88;
    h[2] = 12;
    h[3] = 25;
    h[4] = 2;
    h[8] = 32 + 2 * 32 + 1;
    h[10] = 1 + 10 + 3;
    auto field = [](const char* name, char type, int width) {
        std::string d(32, '\0');
        d.replace(0, std::string(name).size(), name);
        d[11] = type;
        d[16] = static_cast<char>(width);
        return d;
    };
    std::string fields = field("NAME", 'C', 10) + field("AGE", 'N', 3) + "\r";
    file("people.dbf", h + fields + " Alice      42*Bob         7\x1a");
    // A record length no buffer can hold: shown as the bytes it is.
    std::string bad = h;
    bad[10] = bad[11] = '\xff';
    file("bad.dbf", bad + fields);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "people.dbf")) << t.dump();
    EXPECT_EQ(row(t, 0), "dBASE III; Updated 12/25/88; 2 Fields; 14 Bytes Per Record; 2 Records") << t.dump();
    EXPECT_EQ(row(t, 2), "Field  Field Name  Type  Width  Dec");
    EXPECT_EQ(row(t, 4), "  1    NAME         C      10    0");
    EXPECT_EQ(row(t, 5), "  2    AGE          N       3    0");
    EXPECT_EQ(row(t, 7), "   1: Alice      42");
    EXPECT_EQ(row(t, 8), "   2:*Bob         7");
    EXPECT_EQ(t.ch(11, 1), 0x2500u);
    press(t, Key::Esc);
    ASSERT_TRUE(view(t, "bad.dbf")) << t.dump();
    EXPECT_EQ(row(t, 0).substr(0, 58), "      0   03 58 0C 19 02 00 00 00  61 00 FF FF 00 00 00 00") << t.dump();
}

TEST_F(Viewer, MenuCommandAndF5RunAfterTheViewerCloses) {
    file("a.txt", "hello\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(view(t, "a.txt")) << t.dump();
    // Info About... chosen inside the viewer: the viewer closes, then the window shows.
    menu(t, 'i', 'a');
    ASSERT_TRUE(t.waitForText("Vantor 1.0")) << t.dump();
    EXPECT_FALSE(t.contains("File═View"));
    press(t, Key::Esc);
    // Esc on the menus inside the viewer goes on viewing.
    ASSERT_TRUE(view(t, "a.txt")) << t.dump();
    t.chr('/');
    t.settle(60);
    press(t, Key::Esc);
    EXPECT_TRUE(t.contains("File═View")) << t.dump();
    EXPECT_EQ(row(t, 0), "hello");
    // F5: the Run command, which with no directory window explains itself.
    press(t, Key::F5);
    EXPECT_TRUE(t.waitForText("To run a program, type its name at the DOS prompt.")) << t.dump();
    EXPECT_FALSE(t.contains("File═View"));
}

TEST_F(Viewer, KeypadPlusOnAFile) {
    file("a.txt", "alpha\n");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    ASSERT_TRUE(t.waitForRow(1, "C:\\*.*")) << t.dump();
    press(t, Key::KpPlus);
    ASSERT_TRUE(t.waitForRow(24, "to scan.")) << t.dump();
    EXPECT_EQ(row(t, 0), "alpha");
    // Keypad - leaves the viewer; the directory window is back.
    press(t, Key::KpMinus);
    EXPECT_TRUE(t.waitFor([&] { return t.rowText(1).find("C:\\*.*") != std::string::npos; })) << t.dump();
    EXPECT_FALSE(t.contains("File═View"));
}

}  // namespace
