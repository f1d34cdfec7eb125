// The tree window and the file search in the real vantor, in an 80 x 25 pseudo-terminal
// on temporary drives: the window cell by cell with and without the directory listing,
// its colours and connectors, the keys, keypad + changing drive and directory, MD and
// RD of the typing line showing in the tree without a rescan, and a search stepping
// through its directories.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace fs = std::filesystem;

namespace {

// The full-colour palette: Primary Window white on blue (the tree colour), Primary
// Highlight yellow on blue (the pointer, blinking), Primary Frame light cyan on blue;
// the current directory and drive blue on light grey.
enum { BLUE = 1, GREY = 7, CYAN = 11, YELLOW = 14, WHITE = 15 };
const uint32_t POINTER = 0x25BA;

class TreeWindow : public e2e::ShellRunWithRam {
protected:
    TreeWindow() : ShellRunWithRam("/tmp/vantor-tree-XXXXXX") {}

    void file(const std::string& rel, long size = 0) {
        fs::path p = fs::path(drivec) / rel;
        fs::create_directories(p.parent_path());
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
        if (size)
            (void)::ftruncate(fd, size);
        ::close(fd);
    }
    // \A holds a file of 1,536 bytes and SUB, \B one of 1,535 bytes, \DOS nothing.
    void fixture() {
        file("a/one.dat", 1536);
        fs::create_directories(fs::path(drivec) / "a" / "sub");
        file("b/two.dat", 1535);
        fs::create_directories(fs::path(drivec) / "dos");
    }

    static void type(Term& t, const std::string& s) {
        t.send(s);
        t.settle(40);
        t.key(Key::Enter);
        t.settle(100);
    }

};

TEST_F(TreeWindow, WithoutTheListingCellByCell) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 't');
    ASSERT_TRUE(t.waitForText("Tree")) << t.dump();
    // A frame around rows 2-19, columns 1-78; the drives from A: on the first row.
    EXPECT_TRUE(e2e::textAt(t, 1, 0, "╔══Tree═View═══")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 1, 79, "╗"));
    EXPECT_TRUE(e2e::textAt(t, 20, 0, "╚═══"));
    EXPECT_TRUE(e2e::textAt(t, 20, 79, "╝"));
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "║           A:  "));
    EXPECT_TRUE(e2e::textAt(t, 3, 1, "           B:  "));
    EXPECT_TRUE(e2e::textAt(t, 4, 1, "(Fixed)    C:─►\\  (3 entries, 0K)       "));
    EXPECT_TRUE(e2e::textAt(t, 5, 1, "           D:  ├──A  (4, 2K)             "));
    EXPECT_TRUE(e2e::textAt(t, 6, 1, "           E:  │  └──SUB  (2, 0K)        "));
    EXPECT_TRUE(e2e::textAt(t, 7, 1, "           F:  ├──B  (3, 1K)             "));
    EXPECT_TRUE(e2e::textAt(t, 8, 1, "           G:  └──DOS  (2, 0K)           "));
    EXPECT_TRUE(e2e::textAt(t, 9, 1, "           H:       "));
    EXPECT_TRUE(e2e::textAt(t, 19, 1, "(Virtual)  R:       "));
    EXPECT_EQ(t.rowText(24), "C>");
    // Colours: the frame, the current drive and directory, the pointer, the lines.
    EXPECT_TRUE(e2e::cellIs(t, 1, 0, Want().fg(CYAN).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 4, 12, Want().ch('C').fg(BLUE).bg(GREY)));
    EXPECT_TRUE(e2e::cellIs(t, 2, 12, Want().ch('A').fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 4, 16, Want().ch('\\').fg(BLUE).bg(GREY)));
    EXPECT_TRUE(e2e::cellIs(t, 4, 15, Want().ch(POINTER).fg(YELLOW).bg(BLUE).blink(true)));
    EXPECT_TRUE(e2e::cellIs(t, 5, 16, Want().ch(0x251C).fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 5, 19, Want().ch('A').fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 4, 1, Want().ch('(').fg(WHITE).bg(BLUE)));
    press(t, Key::Esc);
    EXPECT_FALSE(t.contains("Tree")) << t.dump();
}

TEST_F(TreeWindow, BesideTheListing) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    ASSERT_TRUE(t.waitForRow(1, "C:\\*.*")) << t.dump();
    EXPECT_EQ(t.ch(2, 0), POINTER);
    menu(t, 'd', 't');
    // Rows 3-18, columns 27-78, framed; the listing's pointer hidden meanwhile.
    EXPECT_TRUE(e2e::textAt(t, 2, 26, "╔══Tree═View═══")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 79, "╗"));
    EXPECT_TRUE(e2e::textAt(t, 19, 26, "╚═══"));
    EXPECT_TRUE(e2e::textAt(t, 5, 26, "║(Fixed)    C:─►\\  (3 entries, 0K) "));
    EXPECT_TRUE(e2e::textAt(t, 6, 27, "           D:  ├──A  (4, 2K)"));
    EXPECT_TRUE(e2e::textAt(t, 9, 27, "           G:  └──DOS  (2, 0K) "));
    EXPECT_TRUE(e2e::textAt(t, 18, 27, "           P: "));
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "│")) << t.dump();
    // The cursor keys go to the tree, not to the listing.
    press(t, Key::Down);
    EXPECT_EQ(t.ch(6, 44), POINTER) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "│"));
    // Esc closes the tree and brings the listing's pointer back.
    press(t, Key::Esc);
    EXPECT_FALSE(t.contains("Tree")) << t.dump();
    EXPECT_EQ(t.ch(2, 0), POINTER) << t.dump();
}

TEST_F(TreeWindow, Keys) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 't');
    auto at = [&](int row, int col) { return t.ch(row, col) == POINTER; };
    press(t, Key::Up);   // the root stays
    EXPECT_TRUE(at(4, 15)) << t.dump();
    press(t, Key::Down);
    EXPECT_TRUE(at(5, 18)) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 4, 14, "──")) << "the root gets its line back";
    press(t, Key::Right);   // as Down
    EXPECT_TRUE(at(6, 21)) << t.dump();
    press(t, Key::KpMinus);   // the parent
    EXPECT_TRUE(at(5, 18)) << t.dump();
    press(t, Key::End);
    EXPECT_TRUE(at(8, 18)) << t.dump();
    press(t, Key::Down);   // the last node stays
    EXPECT_TRUE(at(8, 18));
    press(t, Key::Left);   // as Up
    EXPECT_TRUE(at(7, 18)) << t.dump();
    press(t, Key::Home);
    EXPECT_TRUE(at(4, 15)) << t.dump();
    // Left on the root: to the drive line; Right: back to the node.
    press(t, Key::Left);
    EXPECT_TRUE(at(4, 11)) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 4, 14, "──"));
    int bells = t.bells();
    press(t, Key::KpMinus);   // on a drive line: a beep
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
    press(t, Key::Right);
    EXPECT_TRUE(at(4, 15)) << t.dump();
    // Down the drive lines to R:, and Right there shows its tree.
    press(t, Key::Left);
    press(t, Key::Up);
    EXPECT_TRUE(at(3, 11)) << t.dump();
    bells = t.bells();
    press(t, Key::Right);   // no drive B: a beep
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
    press(t, Key::Down, 16);
    EXPECT_TRUE(at(19, 11)) << t.dump();
    press(t, Key::Right);
    EXPECT_TRUE(t.waitFor([&] { return e2e::textAt(t, 19, 1, "(Virtual)  R:─►\\  "); })) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 4, 1, "(Fixed)    C:   ")) << "no tree beside C: now";
}

TEST_F(TreeWindow, KeypadPlusChangesDirectoryAndDrive) {
    fixture();
    fs::create_directories(fs::path(ram) / "work");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 't');
    press(t, Key::Down, 2);
    EXPECT_EQ(t.ch(6, 21), POINTER) << t.dump();
    press(t, Key::KpPlus);
    // The tree closes; C:\A\SUB is current and listed.
    EXPECT_TRUE(t.waitForRow(1, "C:\\A\\SUB\\*.*")) << t.dump();
    EXPECT_FALSE(t.contains("Tree")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "►.  ")) << t.dump();
    // Without the listing: the tree opens on the current directory; keypad + on R:'s
    // drive line makes R: the drive and shows its tree; keypad + on its node lists it.
    press(t, Key::Esc);
    menu(t, 'd', 't');
    EXPECT_EQ(t.ch(6, 21), POINTER) << "C:\\A\\SUB selected\n" << t.dump();
    press(t, Key::Home);
    press(t, Key::Left);
    press(t, Key::Down, 15);
    press(t, Key::KpPlus);
    EXPECT_TRUE(t.waitFor([&] { return t.contains("(Virtual)  R:─►\\"); })) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 19, 12, Want().ch('R').fg(BLUE).bg(GREY))) << "the current drive";
    press(t, Key::Down);
    press(t, Key::KpPlus);
    EXPECT_TRUE(t.waitForRow(1, "R:\\WORK\\*.*")) << t.dump();
    EXPECT_TRUE(t.waitForRow(24, "R>")) << t.dump();
}

TEST_F(TreeWindow, MdAndRdOfTheTypingLineWithoutARescan) {
    fixture();
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 't');
    ASSERT_TRUE(e2e::textAt(t, 5, 1, "           D:  ├──A ")) << t.dump();
    // A directory made behind the shell's back shows only after a rescan.
    fs::create_directories(fs::path(drivec) / "zzz");
    type(t, "md \\a\\new");
    EXPECT_TRUE(t.waitFor([&] { return e2e::textAt(t, 6, 1, "           E:  │  ├──NEW "); })) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 7, 1, "           F:  │  └──SUB  ("));
    EXPECT_TRUE(e2e::textAt(t, 8, 1, "           G:  ├──B "));
    EXPECT_TRUE(e2e::textAt(t, 9, 1, "           H:  └──DOS "));
    EXPECT_FALSE(t.contains("ZZZ")) << t.dump();
    type(t, "rd \\a\\new");
    EXPECT_TRUE(t.waitFor([&] { return e2e::textAt(t, 6, 1, "           E:  │  └──SUB "); })) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 8, 1, "           G:  └──DOS "));
}

TEST_F(TreeWindow, SearchStepsThroughTheMatchingDirectories) {
    file("root.txt", 10);
    file("a/b/found.txt", 20);
    file("a/c/other.doc", 30);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 's');
    type(t, "*.txt");
    ASSERT_TRUE(t.waitForRow(1, "C:\\*.TXT")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "►root.txt")) << t.dump();
    EXPECT_EQ(t.rowText(21), " Matching files will be listed, one directory at a time.");
    EXPECT_EQ(t.rowText(22), " This is directory 1 of 2.");
    EXPECT_EQ(t.rowText(23), " Press PgDn for next directory or Esc to cancel search.");
    EXPECT_TRUE(e2e::cellIs(t, 22, 1, Want().ch('T').fg(WHITE))) << t.dump();
    // While it runs: no command line, Enter beeps.
    menu(t, 'i', 't');
    EXPECT_TRUE(t.waitForText("You can't run a program while searching is in progress.")) << t.dump();
    t.key(Key::Esc);
    t.settle(80);
    int bells = t.bells();
    press(t, Key::Enter);
    EXPECT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
    press(t, Key::PgDn);
    EXPECT_TRUE(t.waitForRow(1, "C:\\A\\B\\*.TXT")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 2, 0, "►found.txt"));
    EXPECT_EQ(t.rowText(22), " This is directory 2 of 2.");
    // Past the last one the search ends; the pattern is back to *.* for the listing.
    press(t, Key::PgDn);
    EXPECT_FALSE(t.contains("This is directory")) << t.dump();
    menu(t, 'd', 'v');
    EXPECT_TRUE(t.waitForRow(1, "C:\\A\\B\\*.*")) << t.dump();
}

TEST_F(TreeWindow, SearchWithoutMatchesAndEsc) {
    file("a/one.txt");
    file("two.txt");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 's');
    type(t, "*.zzz");
    EXPECT_TRUE(t.waitForText("No file names matching the search pattern were found.")) << t.dump();
    t.key(Key::Esc);
    t.settle(80);
    EXPECT_FALSE(t.contains("This is directory")) << t.dump();
    // Esc ends a search under way.
    menu(t, 'd', 's');
    type(t, "*.txt");
    ASSERT_TRUE(t.waitForRow(22, " This is directory 1 of 2.")) << t.dump();
    press(t, Key::Esc);
    EXPECT_FALSE(t.contains("This is directory")) << t.dump();
    type(t, "cd");
    EXPECT_TRUE(t.waitForText("C:\\")) << "command lines run again\n" << t.dump();
}

}  // namespace
