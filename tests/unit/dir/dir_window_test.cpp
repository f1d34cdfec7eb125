// The directory window on the headless console, read cell by cell from the shadow
// buffer: frame, junctions, title, information line, pointer, scroll marks, the keys,
// tags, re-reads and the internal errors.
#include "tests/unit/dir/dir_fixture.h"

#include "dir/shdir.h"
#include "dir/tags.h"
#include "screen/keyboard.h"
#include "screen/window.h"

using namespace dirtest;

namespace {

enum { FRAME = 0x1B, PRIMARY = 0x1F, HIGH = 0x1E, POINTER = 0x9E };

class Window : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        curpalette = palettes[PAL_COLOR];
    }
    void TearDown() override {
        if (shellstate.screenflags & SF_DIR)
            SCdirterm();
        curpalette = palettes[PAL_GREY];
        DirTest::TearDown();
    }
    void files(int n, const char* fmt = "F%03d") {
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, fmt, i);
            file(c / name);
        }
    }
    // The width of the listing's virtual screen.
    static int listingwidth() {
        int vs = Vofwindow(Wowner(2, 5)), rows = 0, cols = 0;
        Vsize(vs, &rows, &cols);
        return cols;
    }
};

}  // namespace

TEST_F(Window, FrameTitleInformationAndPointer) {
    dir(c / "docs");
    file(c / "readme.txt", 1234, when(2003, 1, 1, 0, 0));
    file(c / "big.dat", 100000);
    SCdirinit("*.*");
    ASSERT_TRUE(shellstate.screenflags & SF_DIR);
    EXPECT_STREQ(shellstate.pattern, "*.*");

    // Row 1: the top of the frame, the title " C:\*.* " centred, "Dir═View" at 3, the
    // junctions of the brief listing.
    EXPECT_EQ(ch(1, 0), 0xD5);
    EXPECT_EQ(ch(1, 78), 0xB8);
    EXPECT_EQ(text(1, 3, 8), "Dir\xCDView");
    EXPECT_EQ(text(1, 36, 8), " C:\\*.* ");
    for (int col : {13, 26, 52, 65})   // 39 lies under the title
        EXPECT_EQ(ch(1, col), 0xD1) << col;
    for (int col : {2, 12, 14, 35, 44, 77})
        EXPECT_EQ(ch(1, col), 0xCD) << col;
    EXPECT_EQ(at(1, 13), FRAME);

    // Row 18: the dividing line with its junctions.
    EXPECT_EQ(ch(18, 0), 0xC3);
    EXPECT_EQ(ch(18, 78), 0xB4);
    for (int col = 1; col <= 77; ++col) {
        int want = 0xC4;
        if (col == 22 || col == 36 || col == 49)
            want = 0xC2;
        if (col % 13 == 0)
            want = 0xC1;
        EXPECT_EQ(ch(18, col), want) << col;
    }
    // Row 19: the information line; row 20 the bottom with its junctions.
    EXPECT_EQ(text(19, 0, 51), "\xB3  101234 Total Bytes \xB3   3 Entries \xB3 Name Order \xB3 ");
    EXPECT_EQ(text(19, 51, 26), std::string(entline(0)).substr(12, 26));
    EXPECT_EQ(text(19, 51, 8), " <DIR>  ");
    EXPECT_EQ(text(19, 77, 2), " \xB3");
    for (int col : {22, 36, 49})
        EXPECT_EQ(ch(20, col), 0xCF) << col;
    EXPECT_EQ(ch(20, 0), 0xD4);
    EXPECT_EQ(at(19, 5), FRAME);

    // The listing: DOCS, big.dat, readme.txt down the first column.
    EXPECT_EQ(text(2, 1, 12), "DOCS        ");
    EXPECT_EQ(text(3, 1, 12), "big.dat     ");
    EXPECT_EQ(text(4, 1, 12), "readme.txt  ");
    EXPECT_EQ(ch(2, 0), 0x10);           // the pointer
    EXPECT_EQ(at(2, 0), POINTER);
    EXPECT_EQ(ch(3, 0), 0xB3);
    EXPECT_EQ(at(3, 0), FRAME);
    EXPECT_EQ(at(3, 1), PRIMARY);
    EXPECT_EQ(ch(5, 0), 0xB3);           // empty slots: separator and blanks
    EXPECT_EQ(text(5, 1, 12), std::string(12, ' '));
    EXPECT_EQ(ch(2, 13), 0xB3);
    EXPECT_EQ(ch(17, 65), 0xB3);

    // Down: the pointer and the details follow.
    SCdirkey(K_DOWN);
    SCdirkey(K_DOWN);
    EXPECT_EQ(ch(2, 0), 0xB3);
    EXPECT_EQ(at(2, 0), FRAME);
    EXPECT_EQ(ch(4, 0), 0x10);
    EXPECT_EQ(text(19, 51, 26), "    1234  1-01-03 12:00a  ");
    EXPECT_STREQ(SCdirname(), "readme.txt");
    SCdirkey(K_DOWN);   // at the last entry: stays
    EXPECT_STREQ(SCdirname(), "readme.txt");

    // Closing leaves the table empty.
    SCdirterm();
    EXPECT_FALSE(shellstate.screenflags & SF_DIR);
    EXPECT_EQ(entcount(), 0);
    EXPECT_STREQ(SCdirname(), "");
    EXPECT_EXIT(SCdirterm(), ::testing::ExitedWithCode(1), "extra SCdirterm");
}

TEST_F(Window, GreyPointerKeepsTheFrameColour) {
    curpalette = palettes[PAL_GREY];
    file(c / "a");
    SCdirinit("*.*");
    EXPECT_EQ(at(2, 0), 0x87);
    curpalette = palettes[PAL_MONO];
    SCdirinit("*.*");
    EXPECT_EQ(at(2, 0), 0x8F);
}

TEST_F(Window, SeventeenEntriesInTheBriefListing) {
    files(17);
    SCdirinit("*.*");
    for (int i = 0; i < 3; ++i)
        SCdirkey(K_DOWN);
    EXPECT_STREQ(SCdirname(), "f003");
    SCdirkey(K_RIGHT);   // no entry 19, but a column to the right: the last entry
    EXPECT_STREQ(SCdirname(), "f016");
    EXPECT_EQ(ch(2, 13), 0x10);
    EXPECT_EQ(ch(5, 0), 0xB3);
    SCdirkey(K_RIGHT);   // the last column: nothing
    EXPECT_STREQ(SCdirname(), "f016");
    SCdirkey(K_LEFT);
    EXPECT_STREQ(SCdirname(), "f000");
    SCdirkey(K_LEFT);    // the first column: nothing
    SCdirkey(K_UP);      // the first entry: stays
    EXPECT_STREQ(SCdirname(), "f000");
    SCdirkey(K_END);
    EXPECT_STREQ(SCdirname(), "f016");
    SCdirkey(K_HOME);
    EXPECT_STREQ(SCdirname(), "f000");
    EXPECT_EQ(text(19, 23, 12), "  17 Entries");
    // No scroll marks: everything is in view.
    EXPECT_EQ(ch(1, 1), 0xCD);
    EXPECT_EQ(ch(1, 77), 0xCD);
    int bells = mach_belltally();
    SCdirkey(K_PGDN);
    EXPECT_EQ(mach_belltally(), bells + 1);
}

TEST_F(Window, HundredEntriesInTheFullListingScroll) {
    files(100);
    shellstate.brief = 0;
    SCdirinit("*.*");
    EXPECT_EQ(ch(1, 13), 0xCD);   // no brief junctions; the full one at 39 is under the title
    EXPECT_EQ(ch(18, 39), 0xC1);
    EXPECT_EQ(text(2, 1, 12), "F000        ");
    EXPECT_EQ(text(2, 1, 38), std::string(entline(0)));
    EXPECT_EQ(ch(1, 1), 0xCD);
    EXPECT_EQ(ch(1, 77), 0x10);   // more to the right
    EXPECT_EQ(at(1, 77), FRAME);
    SCdirkey(K_RIGHT);            // listing column 1: still in view
    EXPECT_EQ(ch(1, 1), 0xCD);
    EXPECT_EQ(ch(2, 39), 0x10);
    SCdirkey(K_RIGHT);            // column 2: the view moves one column on
    EXPECT_EQ(ch(1, 1), 0x11);
    EXPECT_EQ(ch(1, 77), 0x10);
    EXPECT_EQ(ch(2, 0), 0xB3);    // the view begins at a separator
    EXPECT_EQ(ch(2, 39), 0x10);
    EXPECT_EQ(text(2, 40, 4), "F032");
    SCdirkey(K_END);              // the last column: no more to the right
    EXPECT_STREQ(SCdirname(), "f099");
    EXPECT_EQ(ch(1, 1), 0x11);
    EXPECT_EQ(ch(1, 77), 0xCD);
    EXPECT_EQ(ch(5, 39), 0x10);
    SCdirkey(K_HOME);
    EXPECT_EQ(ch(1, 1), 0xCD);
    EXPECT_EQ(ch(2, 0), 0x10);
    EXPECT_EQ(listingwidth(), 273);

    // A narrower listing reuses the wider screen; a wider one replaces it.
    shellstate.brief = 1;
    SCdirinit("F00?");
    EXPECT_EQ(listingwidth(), 273);
    EXPECT_EQ(ch(1, 13), 0xD1);    // the brief junctions again
    EXPECT_EQ(ch(18, 26), 0xC1);
    EXPECT_EQ(ch(1, 77), 0xCD);
    EXPECT_EQ(text(2, 14, 12), std::string(12, ' '));
    files(400, "G%03d");
    SCdirinit("*.*");
    EXPECT_EQ(listingwidth(), 32 * 13);
}

TEST_F(Window, DriveList) {
    SCdirinit(":");
    std::string top = "\xCD\xCD" "Dir\xCDView" + std::string(67, '\xCD');
    for (int col : {13, 26, 39, 52, 65})
        top[col - 1] = '\xD1';
    EXPECT_EQ(text(1, 1, 77), top);
    EXPECT_EQ(text(19, 1, 20), std::string(20, ' '));
    EXPECT_EQ(text(19, 23, 12), std::string(12, ' '));
    EXPECT_EQ(text(19, 38, 10), std::string(10, ' '));
    EXPECT_EQ(text(19, 51, 26), "Floppy Disk" + std::string(15, ' '));
    EXPECT_EQ(text(2, 1, 12), "a:          ");
    EXPECT_EQ(text(3, 1, 12), "c:          ");
    EXPECT_EQ(text(4, 1, 12), "r:          ");
    SCdirfind("C:");
    EXPECT_EQ(ch(3, 0), 0x10);
    EXPECT_EQ(text(19, 51, 26), "Fixed Disk" + std::string(16, ' '));
    SCdirkey(K_DOWN);
    EXPECT_EQ(text(19, 51, 26), "Virtual Disk" + std::string(14, ' '));
    // Back to a directory: the title returns.
    SCdirinit("*.*");
    EXPECT_EQ(text(1, 36, 8), " C:\\*.* ");
}

TEST_F(Window, TitleLengths) {
    // " C:\...\*.* ": 52 characters start at 14 with "Dir═View"; 53 start at 13 without.
    struct Case {
        const char* dirs;
        int col;
        bool dirview;
    } cases[] = {
        {"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEE", 14, true},
        {"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE", 13, false},
    };
    for (const Case& k : cases) {
        dir(c / k.dirs);
        std::string dos = std::string("\\") + k.dirs;
        for (char& x : dos)
            if (x == '/')
                x = '\\';
        ASSERT_EQ(setcwd(dos.c_str()), 1);
        SCdirinit("*.*");
        std::string title = " C:" + dos + "\\*.* ";
        EXPECT_EQ(text(1, k.col, static_cast<int>(title.size())), title);
        EXPECT_EQ(text(1, 3, 8) == "Dir\xCDView", k.dirview) << title.size();
        ASSERT_EQ(setcwd("C:\\"), 1);
    }
    // Longer than 77: cut, from column 1.
    std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG";
    dir(c / deep);
    ASSERT_EQ(setcwd("\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG"), 1);
    SCdirinit("ABCDEFGH.TXT");
    std::string full = " C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\ABCDEFGH.TXT ";
    EXPECT_EQ(text(1, 1, 77), "\xCD" + full.substr(1, 75) + "\xCD");   // under the scroll marks
    EXPECT_EQ(ch(1, 78), 0xB8);
    // The empty listing: no pointer, no details, keys change nothing.
    EXPECT_EQ(text(19, 23, 12), "   0 Entries");
    EXPECT_EQ(ch(2, 0), 0xB3);
    SCdirkey(K_DOWN);
    SCdirkey(K_RIGHT);
    SCdirkey(K_END);
    SCdirkey(K_F2);
    EXPECT_EQ(ch(2, 0), 0xB3);
    EXPECT_STREQ(SCdirname(), "");
    EXPECT_EQ(text(19, 51, 26), std::string(26, ' '));
}

TEST_F(Window, TagsShowInTheHighlightColour) {
    dir(c / "sub");
    files(3);
    SCdirinit("*.*");
    SCdirkey(K_F2);   // on a directory: no tag, on to the next
    EXPECT_EQ(tagcount, 0);
    EXPECT_STREQ(SCdirname(), "f000");
    SCdirkey(K_F2);
    EXPECT_EQ(tagcount, 1);
    EXPECT_EQ(at(3, 1), HIGH);
    EXPECT_EQ(at(4, 1), PRIMARY);
    EXPECT_STREQ(SCdirname(), "f001");
    SCdirtag('S', nullptr);
    EXPECT_EQ(tagcount, 3);
    for (int row = 3; row <= 5; ++row)
        EXPECT_EQ(at(row, 1), HIGH) << row;
    EXPECT_EQ(at(2, 1), PRIMARY);
    EXPECT_EQ(ch(4, 0), 0x10);   // the pointer stays
    SCdirtag('T', nullptr);      // the current entry
    EXPECT_EQ(at(4, 1), PRIMARY);
    EXPECT_EQ(tagcount, 2);
    SCdirkey(K_END);
    SCdirkey(K_F2);              // the last entry: untagged, the pointer stays
    EXPECT_EQ(tagcount, 1);
    EXPECT_STREQ(SCdirname(), "f002");
    // A re-read forgets the tags and keeps the pointer on the same name.
    file(c / "e.txt");
    SCdirrefresh();
    EXPECT_EQ(tagcount, 0);
    EXPECT_STREQ(SCdirname(), "f002");
    EXPECT_EQ(at(3, 1), PRIMARY);
    EXPECT_EQ(text(19, 23, 12), "   5 Entries");
    SCdirmove(0);
    SCdirskip();
    EXPECT_STREQ(SCdirname(), "e.txt");
    SCdirfind("NOPE");
    EXPECT_STREQ(SCdirname(), "e.txt");
    SCdirfind("F001");
    EXPECT_STREQ(SCdirname(), "f001");
}

TEST_F(Window, ReadFailureClosesTheListing) {
    file(c / "a");
    SCdirinit("*.*");
    script({'x'});
    SCdirinit("NOPE\\*.*");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(shottext(g_shots[0]).find("Error scanning directory (code 3)"), std::string::npos);
    EXPECT_FALSE(shellstate.screenflags & SF_DIR);
    EXPECT_EQ(text(24, 0, 30), std::string(30, ' '));
    EXPECT_STREQ(SCdirname(), "");
}

TEST_F(Window, InternalErrors) {
    EXPECT_EXIT(SCdirinit("ABCDEFGHI.TXT"), ::testing::ExitedWithCode(1), "SCdirinit - pat");
    EXPECT_EXIT(
        {
            SCdirinit("*.*");
            int row = 0;
            int col = 0;
            getpos(5, &row, &col);
        },
        ::testing::ExitedWithCode(1), "getpos");
}

TEST_F(Window, CloseAndRebuildTheFrame) {
    file(c / "a");
    SCdirinit("*.*");
    SCdirclose();
    SCdirrefresh();
    EXPECT_EQ(ch(18, 0), 0xC3);
    EXPECT_EQ(ch(20, 22), 0xCF);
    EXPECT_EQ(ch(19, 36), 0xB3);
    EXPECT_EQ(text(2, 1, 1), "a");
    EXPECT_EQ(ch(2, 0), 0x10);
}

// A directory larger than the table: the status line says that only part is listed;
// the next listing that fits says nothing. The table is DOS's 1000 only when asked for.
TEST_F(Window, ListingCutAtTheTableSaysSo) {
    auto shown = [&] {
        Dflush();
        for (int r = 0; r < 25; ++r)
            if (text(r, 0, 80).find("Only the first 1000 entries are listed.") != std::string::npos)
                return true;
        return false;
    };
    files(1001);
    SCdirinit("*.*");
    EXPECT_FALSE(shown());
    EXPECT_EQ(text(19, 23, 12), "1001 Entries");
    SCdirkey(K_END);
    EXPECT_STREQ(SCdirname(), "f999");   // F1000 sorts before F101
    ::setenv("DIRLIMIT", "y", 1);
    dos_envreload();
    SCdirinit("*.*");
    EXPECT_TRUE(shown());
    EXPECT_EQ(text(19, 23, 12), "1000 Entries");
    SCdirinit("F00?");
    EXPECT_FALSE(shown());
    ::unsetenv("DIRLIMIT");
    dos_envreload();
}

// A full listing wider than one virtual screen holds (840 listing columns) is held a
// band at a time: wherever the pointer goes, the two columns in view show the entries
// that belong there, the scroll marks tell the whole listing, and the count is whole.
TEST_F(Window, FullListingBeyondOneScreen) {
    files(14000, "F%05d");
    shellstate.brief = 0;
    SCdirinit("*.*");
    EXPECT_EQ(text(19, 23, 13), "14000 Entries");
    auto check = [&](const char* where) {
        Dflush();
        int cur = SCdircursor();
        int row = cur % 16 + 2, col = -1;
        for (int x : {0, 39})
            if (ch(row, x) == 0x10)
                col = x;
        ASSERT_GE(col, 0) << where << " cursor " << cur;
        EXPECT_EQ(text(row, col + 1, 38), std::string(entline(cur))) << where;
        int other = col == 0 ? cur + 16 : cur - 16;   // the column beside it in view
        if (other >= 0 && other < entcount()) {
            EXPECT_EQ(text(row, 39 - col + 1, 38), std::string(entline(other))) << where;
        }
        EXPECT_EQ(ch(1, 1), cur >= 32 || (col == 0 && cur >= 16) ? 0x11 : 0xCD) << where;
    };
    for (int i = 0; i < 845; ++i)
        SCdirkey(K_RIGHT);
    check("right across the band");
    EXPECT_EQ(SCdircursor(), 845 * 16);
    SCdirkey(K_END);
    check("end");
    EXPECT_STREQ(SCdirname(), "f13999");
    EXPECT_EQ(ch(1, 77), 0xCD);
    for (int i = 0; i < 440; ++i)
        SCdirkey(K_LEFT);
    check("left back across the band");
    SCdirkey(K_HOME);
    check("home");
    EXPECT_EQ(ch(2, 0), 0x10);
    EXPECT_EQ(ch(1, 77), 0x10);
}
