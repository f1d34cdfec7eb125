// The directory window in the real vantor, in an 80 x 25 pseudo-terminal on temporary
// drives: the frame, title, information line and pointer cell by cell; moving, the
// scroll marks of a long full listing, the drive list, brief/full and the sort orders
// keeping the pointer, keypad + and -, tags, Esc, and the Disk/Mem and Config screens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/expect.h"
#include "tests/harness/harness.h"
#include "tests/e2e/shellrun.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace fs = std::filesystem;

namespace {

// Colours of the full-colour palette: Primary Window white on blue, Primary Highlight
// yellow on blue, Primary Frame light cyan on blue.
enum { BLUE = 1, CYAN = 11, YELLOW = 14, WHITE = 15 };

class DirWindow : public e2e::ShellRunWithRam {
protected:
    DirWindow() : ShellRunWithRam("/tmp/vantor-dir-XXXXXX") {}

    void file(const std::string& rel, long size = 0, time_t mtime = 0) {
        fs::path p = fs::path(drivec) / rel;
        fs::create_directories(p.parent_path());
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
        if (size)
            (void)::ftruncate(fd, size);
        ::close(fd);
        if (mtime) {
            struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
        }
    }
    void files(int n, const char* fmt = "f%03d.txt") {
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, fmt, i);
            file(name, i);
        }
    }


    // The pointer ("►") is at that cell.
    static bool pointerAt(const Term& t, int row, int col) { return t.ch(row, col) == 0x25BA; }

};

TEST_F(DirWindow, FrameTitleInformationAndPointer) {
    fs::create_directories(fs::path(drivec) / "docs");
    struct tm tm = {};
    tm.tm_year = 103;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    file("readme.txt", 1234, mktime(&tm));
    file("big.dat", 100000);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');

    EXPECT_EQ(t.rowText(1), "╒══Dir═View══╤════════════╤═════════ C:\\*.* ════════╤════════════╤════════════╕")
        << t.dump();
    EXPECT_EQ(t.rowText(2), "►DOCS        │            │            │            │            │            │");
    EXPECT_EQ(t.rowText(3), "│big.dat     │            │            │            │            │            │");
    EXPECT_EQ(t.rowText(4), "│readme.txt  │            │            │            │            │            │");
    EXPECT_EQ(t.rowText(17), "│            │            │            │            │            │            │");
    EXPECT_EQ(t.rowText(18), "├────────────┴────────┬───┴─────────┬──┴─────────┬──┴────────────┴────────────┤");
    EXPECT_EQ(t.text(19, 0, 51), "│  101234 Total Bytes │   3 Entries │ Name Order │ ");
    EXPECT_EQ(t.text(19, 51, 8), " <DIR>  ");
    EXPECT_EQ(t.text(19, 77, 2), " │");
    EXPECT_EQ(t.rowText(20), "╘═════════════════════╧═════════════╧════════════╧════════════════════════════╛");

    // Colours: the frame light cyan on blue, the names white, the pointer blinking.
    EXPECT_TRUE(e2e::cellIs(t, 1, 0, Want().fg(CYAN).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 19, 5, Want().fg(CYAN).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 3, 0, Want().fg(CYAN).bg(BLUE).blink(false)));
    EXPECT_TRUE(e2e::cellIs(t, 3, 1, Want().ch('b').fg(WHITE).bg(BLUE)));
    EXPECT_TRUE(e2e::cellIs(t, 2, 0, Want().ch(0x25BA).fg(YELLOW).bg(BLUE).blink(true)));

    // The pointer and the details move with Down; the command screen keeps rows 21-24.
    press(t, Key::Down, 2);
    EXPECT_TRUE(pointerAt(t, 4, 0)) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 2, 0, Want().ch(0x2502).fg(CYAN).blink(false)));
    EXPECT_EQ(t.text(19, 51, 26), "    1234  1-01-03 12:00a  ");
    EXPECT_TRUE(t.waitForRow(24, "C>"));

    // F2 tags in the highlight colour and moves on; Esc closes the window.
    press(t, Key::Up);
    press(t, Key::F2);
    EXPECT_TRUE(e2e::cellIs(t, 3, 1, Want().ch('b').fg(YELLOW).bg(BLUE)));
    EXPECT_TRUE(pointerAt(t, 4, 0));
    press(t, Key::Esc);
    EXPECT_FALSE(t.contains("Total Bytes")) << t.dump();
    EXPECT_TRUE(t.waitForRow(24, "C>"));
}

TEST_F(DirWindow, SeventeenEntriesAndTheDriveList) {
    files(17);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    press(t, Key::Down, 3);
    press(t, Key::Right);   // no entry 19: to entry 16, the last
    EXPECT_TRUE(pointerAt(t, 2, 13)) << t.dump();
    EXPECT_EQ(t.text(2, 14, 12), "f016.txt    ");
    EXPECT_EQ(t.text(5, 0, 1), "│");
    press(t, Key::Right);   // the last column: nothing
    EXPECT_TRUE(pointerAt(t, 2, 13));
    press(t, Key::Left);
    EXPECT_TRUE(pointerAt(t, 2, 0));
    EXPECT_EQ(t.text(19, 23, 12), "  17 Entries");

    // Keypad - at the root: the drive list, the pointer on C:.
    press(t, Key::KpMinus);
    EXPECT_EQ(t.rowText(1), "╒══Dir═View══╤════════════╤════════════╤════════════╤════════════╤════════════╕")
        << t.dump();
    EXPECT_EQ(t.text(2, 0, 13), "►c:          ");
    EXPECT_EQ(t.text(3, 0, 13), "│r:          ");
    EXPECT_EQ(t.text(19, 0, 51), "│                     │             │            │ ");
    EXPECT_EQ(t.text(19, 51, 26), "Fixed Disk                ");
    press(t, Key::Down);
    EXPECT_EQ(t.text(19, 51, 26), "Virtual Disk              ");
    // Keypad + on a drive lists it.
    press(t, Key::KpPlus);
    EXPECT_TRUE(t.waitForRow(1, "R:\\*.*")) << t.dump();
    EXPECT_EQ(t.text(19, 23, 12), "   0 Entries");
}

TEST_F(DirWindow, HundredEntriesInTheFullListing) {
    files(100);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'o', 'f');   // with no listing shown, Full opens one
    EXPECT_TRUE(t.waitForRow(1, "C:\\*.*")) << t.dump();
    EXPECT_EQ(t.text(2, 0, 40), "►F000     TXT       0 " + t.text(2, 22, 18));
    EXPECT_EQ(t.text(1, 77, 1), "►");   // more to the right
    EXPECT_EQ(t.text(1, 1, 1), "═");
    EXPECT_EQ(t.text(18, 39, 1), "┴");
    press(t, Key::Right);
    EXPECT_EQ(t.text(1, 1, 1), "═");
    EXPECT_TRUE(pointerAt(t, 2, 39));
    press(t, Key::Right);   // the third listing column: the view moves on
    EXPECT_EQ(t.text(1, 1, 1), "◄") << t.dump();
    EXPECT_EQ(t.text(1, 77, 1), "►");
    EXPECT_TRUE(pointerAt(t, 2, 39));
    EXPECT_EQ(t.text(2, 40, 4), "F032");
    press(t, Key::End);
    EXPECT_EQ(t.text(1, 1, 1), "◄");
    EXPECT_EQ(t.text(1, 77, 1), "═");
    EXPECT_TRUE(pointerAt(t, 5, 39));
    EXPECT_EQ(t.text(5, 40, 4), "F099");
    press(t, Key::Home);
    EXPECT_EQ(t.text(1, 1, 1), "═");
    EXPECT_TRUE(pointerAt(t, 2, 0));
}

TEST_F(DirWindow, BriefFullAndOrdersKeepThePointer) {
    file("alpha.c", 10);
    file("beta.txt", 500);
    file("gamma.h", 20);
    file("delta.txt", 30);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    press(t, Key::Down, 2);   // alpha.c, beta.txt, delta.txt, gamma.h
    EXPECT_EQ(t.text(4, 0, 13), "►delta.txt   ") << t.dump();

    menu(t, 'o', 'f');
    EXPECT_EQ(t.text(4, 0, 13), "►DELTA    TXT") << t.dump();
    menu(t, 'o', 's');   // beta.txt, delta.txt, gamma.h, alpha.c
    EXPECT_EQ(t.text(3, 0, 13), "►DELTA    TXT") << t.dump();
    EXPECT_EQ(t.text(19, 38, 10), "Size Order");
    menu(t, 'o', 't');   // alpha.c, gamma.h, beta.txt, delta.txt
    EXPECT_EQ(t.text(5, 0, 13), "►DELTA    TXT") << t.dump();
    EXPECT_EQ(t.text(2, 1, 12), "ALPHA    C  ");
    menu(t, 'o', 'b');
    EXPECT_EQ(t.text(5, 0, 13), "►delta.txt   ") << t.dump();
    EXPECT_EQ(t.text(19, 38, 10), "Type Order");
}

TEST_F(DirWindow, KeypadPlusIntoADirectoryAndMinusBack) {
    fs::create_directories(fs::path(drivec) / "aaa");
    fs::create_directories(fs::path(drivec) / "mid");
    fs::create_directories(fs::path(drivec) / "zzz");
    file("mid/inner.txt", 5);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    press(t, Key::Down);
    EXPECT_TRUE(pointerAt(t, 3, 0));
    press(t, Key::KpPlus);
    EXPECT_TRUE(t.waitForRow(1, "C:\\MID\\*.*")) << t.dump();
    EXPECT_EQ(t.text(2, 0, 13), "►.           ");
    EXPECT_EQ(t.text(3, 0, 13), "│..          ");
    EXPECT_EQ(t.text(4, 0, 13), "│inner.txt   ");
    EXPECT_EQ(t.text(19, 23, 12), "   3 Entries");
    press(t, Key::KpMinus);
    EXPECT_TRUE(t.waitForRow(1, " C:\\*.* ")) << t.dump();
    EXPECT_EQ(t.text(3, 0, 13), "►MID         ") << t.dump();
    EXPECT_TRUE(t.waitForRow(24, "C>"));
}

TEST_F(DirWindow, TagMenuWhileTheWindowIsShown) {
    fs::create_directories(fs::path(drivec) / "sub");
    file("a.txt");
    file("b.txt");
    file("c.bak");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    // Rows of the listing: SUB, a.txt, b.txt, c.bak; the colour of a name's first letter.
    auto fg = [&](int row) { return t.cell(row, 1).fg.pc(); };
    auto tags = [&](int a, int b, int c) {
        return t.waitFor([&] {
            return fg(2) == WHITE && fg(3) == (a ? YELLOW : WHITE) && fg(4) == (b ? YELLOW : WHITE) &&
                   fg(5) == (c ? YELLOW : WHITE);
        });
    };
    // The Tag menu's items: unavailable (light grey) without the window, black with it.
    auto tagitems = [&](int colour) {
        t.chr('/');
        t.chr('t');
        bool ok = t.waitFor([&] { return t.text(2, 53, 5) == "Clear" && t.cell(2, 53).fg.pc() == colour; });
        for (int i = 0; i < 3 && t.contains("Reverse"); ++i) {
            t.key(Key::Esc);
            t.settle(60);
        }
        return ok && !t.contains("Reverse");
    };
    EXPECT_TRUE(tagitems(7)) << t.dump();

    menu(t, 'd', 'v');
    ASSERT_TRUE(t.waitForRow(1, "C:\\*.*")) << t.dump();
    EXPECT_TRUE(tagitems(0)) << t.dump();
    menu(t, 't', 'a');
    EXPECT_TRUE(tags(1, 1, 1)) << t.dump();
    EXPECT_TRUE(pointerAt(t, 2, 0));
    menu(t, 't', 'r');
    EXPECT_TRUE(tags(0, 0, 0)) << t.dump();
    // By pattern twice: the .txt files change over and back.
    for (int round = 0; round < 2; ++round) {
        menu(t, 't', 'p');
        ASSERT_TRUE(t.waitForText("Names matching the pattern you enter will be tagged or untagged.")) << t.dump();
        t.send("*.txt\r");
        EXPECT_TRUE(tags(!round, !round, 0)) << round << t.dump();
    }
    menu(t, 't', 'p');
    ASSERT_TRUE(t.waitForText("Names matching")) << t.dump();
    t.send("*.zip\r");
    EXPECT_TRUE(t.waitForText("The pattern didn't match any names.")) << t.dump();
    t.chr('x');
    EXPECT_TRUE(t.waitFor([&] { return !t.contains("didn't match"); })) << t.dump();

    // Esc closes the window, and the Tag menu is unavailable again.
    press(t, Key::Esc);
    EXPECT_FALSE(t.contains("Total Bytes")) << t.dump();
    EXPECT_TRUE(tagitems(7)) << t.dump();
}

TEST_F(DirWindow, DiskMemAndConfigScreens) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'i', 'd');
    EXPECT_TRUE(t.contains("Volume in drive C is (No label)")) << t.dump();
    EXPECT_TRUE(t.contains("bytes total disk space"));
    EXPECT_TRUE(t.contains("bytes available on disk"));
    EXPECT_TRUE(t.contains("bytes per cluster"));
    EXPECT_TRUE(t.contains("   655360 bytes total memory"));
    EXPECT_TRUE(t.contains("K bytes free (resident)"));
    EXPECT_FALSE(t.contains("(overlaid)"));
    t.chr('x');
    t.settle(60);
    EXPECT_FALSE(t.contains("Volume in drive")) << t.dump();

    menu(t, 'i', 'c');
    for (const char* line : {"0 printers", "0 serial ports", "1 floppies", "color display",
                             "655360 bytes total memory"})
        EXPECT_TRUE(t.contains(line)) << line << t.dump();
    EXPECT_FALSE(t.contains("Math coprocessor"));
    t.chr('x');
    t.settle(60);
    EXPECT_FALSE(t.contains("printers")) << t.dump();
}

}  // namespace
