// Windows: stacking, ownership of screen cells, repair through the owners' callbacks,
// frames and scrolling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/console/console.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "shell/cleanup.h"
#include "dos/syserr.h"
#include "tests/unit/headless.h"

namespace {

// Places windows on the headless console and compares screen cells, owners and cursor with what
// the stacking order calls for. The windows share one callback, paintletter, which uses the window
// number as an index into letter, paints and painted. So a window needs its number from Wnew
// first, then its letter, and only then Wplace, which paints at once. The fixture brackets its
// tests with Winit and Wterm, while the two fatal tests start the screen in a child process.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

using headless::shadow::at;

// An owner that paints its client area with one letter and counts what it was asked for.
char letter[MAXWIN];
int paints[MAXWIN];
int painted[MAXWIN];  // cells requested in all

// Both ends of r are inclusive, so 0,0 to 8,28 counts as 9 * 29 = 261 cells, whether or not
// another window hides some of them; the cutting happens in Wfill.
int paintletter(int win, RECT* r) {
    paints[win]++;
    painted[win] += (r->bottom - r->top + 1) * (r->right - r->left + 1);
    Wfill(win, r, letter[win], 0x1E);
    return 0;
}

// The casts are required: a braced initializer refuses to narrow an int variable to int16_t.
RECT rect(int t, int l, int b, int r) {
    return RECT{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b), static_cast<int16_t>(r)};
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(letter, 0, sizeof letter);
        std::memset(paints, 0, sizeof paints);
        std::memset(painted, 0, sizeof painted);
        Winit();
    }
    void TearDown() override { Wterm(); }

    // A window with its own letter, placed at once.
    static int make(char ch, RECT r, int style = 0) {
        int w = Wnew(paintletter);
        // Must come before Wplace: the callback runs during placement and would otherwise paint
        // with the zero byte left by SetUp.
        letter[w] = ch;
        Wframe(w, style, 0x1E, nullptr);
        Wplace(w, &r);
        return w;
    }
    static std::string row(int r, int from, int to) {
        std::string s;
        for (int c = from; c <= to; c++) s += static_cast<char>(at(r, c).ch);
        return s;
    }
};

TEST_F(Windows, InitPaintsTheScreenBlank) {
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(Dbuffer()[i].ch, ' ');
        ASSERT_EQ(Dbuffer()[i].attr, 7);
    }
    EXPECT_EQ(Wtopmost(), 0);
    Wdispose(0);  // the root window cannot go
    EXPECT_TRUE(Wshown(0));
    EXPECT_EQ(Wowner(12, 40), 0);
}

TEST_F(Windows, CoveredWindowWritesOnlyItsVisibleCellsAndRaisingRepaints) {
    int a = make('a', rect(2, 2, 10, 30));
    int b = make('b', rect(5, 10, 15, 50));
    EXPECT_EQ(Wowner(6, 9), a);
    EXPECT_EQ(Wowner(6, 10), b);

    Wputs(a, 4, 0, 29, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x1E);  // screen row 6, columns 2-30
    EXPECT_EQ(row(6, 2, 9), "xxxxxxxx");
    EXPECT_EQ(row(6, 10, 30), std::string(21, 'b'));
    Wputs(a, 1, 0, 29, "yyyyyyyyyyyyyyyyyyyyyyyyyyyyy", 0x1E);  // row 3: not covered
    EXPECT_EQ(row(3, 2, 30), std::string(29, 'y'));

    // Taken just before the raise, so that a larger count afterwards shows that Wtop asked the
    // owner to paint. The x text cut off earlier is not remembered; the owner's letters appear in
    // its place.
    int before = painted[a];
    Wtop(a);
    EXPECT_EQ(Wtopmost(), a);
    EXPECT_EQ(Wowner(6, 10), a);
    EXPECT_EQ(row(6, 10, 30), std::string(21, 'a'));  // the covered part, from the callback
    EXPECT_EQ(row(6, 31, 50), std::string(20, 'b'));
    EXPECT_GT(painted[a], before);

    // The window that was covered is now on top; b is covered and its writes are cut.
    Wputs(b, 1, 0, 41, std::string(41, 'z').c_str(), 0x1E);  // screen row 6, columns 10-50
    EXPECT_EQ(row(6, 10, 30), std::string(21, 'a'));
    EXPECT_EQ(row(6, 31, 50), std::string(20, 'z'));
}

TEST_F(Windows, DisposeRepairsWhatWasUnder) {
    int a = make('a', rect(2, 2, 10, 30));
    int b = make('b', rect(5, 10, 15, 50));
    Wdispose(b);
    EXPECT_EQ(row(6, 2, 30), std::string(29, 'a'));
    EXPECT_EQ(row(6, 31, 50), std::string(20, ' '));
    EXPECT_EQ(Wtopmost(), a);
    EXPECT_EQ(Wget(b), nullptr);
}

TEST_F(Windows, StyleOneFrameIsDoubleOnlyOnTop) {
    int a = make('a', rect(3, 3, 8, 20), 1);
    EXPECT_EQ(at(3, 3).ch, 0xC9);
    EXPECT_EQ(at(3, 10).ch, 0xCD);
    EXPECT_EQ(at(5, 3).ch, 0xBA);
    // Shares no cell with a, so a's frame turns single because it lost the top place, not because
    // it was covered.
    int b = make('b', rect(10, 40, 12, 60), 2);
    EXPECT_EQ(at(3, 3).ch, 0xDA);
    EXPECT_EQ(at(3, 10).ch, 0xC4);
    EXPECT_EQ(at(5, 3).ch, 0xB3);
    EXPECT_EQ(at(8, 20).ch, 0xD9);
    Wtop(a);
    EXPECT_EQ(at(3, 3).ch, 0xC9);
    Wdispose(a);
    EXPECT_EQ(at(10, 40).ch, 0xDA);  // style 2 stays single
    (void)b;
}

TEST_F(Windows, TitleSitsInTheTopLineWithBlanksAsLines) {
    int w = Wnew(paintletter);
    letter[w] = 'p';
    Wframe(w, 2, 0x1E, "Program Setup");
    RECT r = rect(4, 10, 12, 40);
    Wplace(w, &r);
    std::string top = row(4, 10, 26);
    // 17 characters for columns 10-26: the corner, the title directly after it, then line
    // characters. P and S are not hex digits, so the escapes before them end in time.
    std::string want = "\xDAProgram\xC4Setup\xC4\xC4\xC4";
    EXPECT_EQ(top, want);
    EXPECT_EQ(at(4, 40).ch, 0xBF);
    EXPECT_EQ(at(5, 11).ch, 'p');  // the client area starts inside the frame
    RECT client;
    Wrect(w, &client, 0);
    EXPECT_EQ(client.top, 5);
    EXPECT_EQ(client.left, 11);
    EXPECT_EQ(client.bottom, 11);
    EXPECT_EQ(client.right, 39);
}

TEST_F(Windows, RectangleBeyondTheScreenMakesAFramelessFullScreenWindow) {
    int w = Wnew(paintletter);
    letter[w] = 'f';
    Wframe(w, 2, 0x1E, "Title");
    // One cell outside the 25 by 80 screen on each side. Wplace drops the requested style 2, and
    // the client area becomes the whole screen, 0,0 to 24,79.
    RECT r = rect(-1, -1, 25, 80);
    Wplace(w, &r);
    const WINDOW* rec = Wget(w);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->style, 0);
    EXPECT_EQ(rec->zoomed, 1);
    RECT client;
    Wrect(w, &client, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.bottom, 24);
    EXPECT_EQ(client.right, 79);
    EXPECT_EQ(at(0, 0).ch, 'f');
    EXPECT_EQ(at(24, 79).ch, 'f');
}

TEST_F(Windows, PlaceIgnoresInvalidRectangles) {
    int w = Wnew(paintletter);
    letter[w] = 'q';
    // The full-screen rectangle may start at -1, so the limits are probed one step further with
    // -2; then come the first row and column past the screen, 25 and 80, and a bottom above its
    // top.
    RECT bad[] = {rect(-2, 0, 5, 5), rect(0, -2, 5, 5), rect(25, 0, 26, 5), rect(0, 80, 5, 85), rect(5, 5, 4, 9)};
    for (RECT r : bad) Wplace(w, &r);
    EXPECT_FALSE(Wshown(w));
    EXPECT_EQ(at(5, 5).ch, ' ');
}

TEST_F(Windows, MovingAShownWindowRepairsBothAreasAndKeepsItsPlace) {
    int a = make('a', rect(2, 2, 6, 20));
    int b = make('b', rect(10, 50, 12, 70));
    // Overlaps b in rows 11-12, columns 50-58. Placing a window that is already shown keeps its
    // rank, so b still covers those cells.
    RECT to = rect(11, 40, 15, 58);
    Wplace(a, &to);
    EXPECT_EQ(Wtopmost(), b);
    EXPECT_EQ(row(4, 2, 20), std::string(19, ' '));  // old area
    EXPECT_EQ(row(13, 40, 49), std::string(10, 'a'));
    EXPECT_EQ(row(11, 50, 58), std::string(9, 'b'));  // still under b
}

TEST_F(Windows, HideAndShowAgain) {
    int a = make('a', rect(2, 2, 6, 20));
    // Client row 1, column 2 is screen row 3, column 4. The position stays with a while b is on
    // top and takes effect again when b is hidden.
    Wgoto(a, 1, 2);
    Wcursor(a, 1);
    int b = make('b', rect(3, 3, 4, 4));
    Whide(b);
    EXPECT_FALSE(Wshown(b));
    EXPECT_EQ(at(3, 3).ch, 'a');
    int row = 0, col = 0, start = 0, end = 0;
    bios_getcursor(&row, &col, &start, &end);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(start, CBLOCK_START);
    Wtop(b);
    EXPECT_EQ(at(3, 3).ch, 'b');
    bios_getcursor(nullptr, nullptr, &start, nullptr);
    EXPECT_EQ(start & 0x20, 0x20);  // b's cursor is hidden
}

TEST_F(Windows, ScrollMovesOnlyTheTopWindow) {
    int a = make('a', rect(2, 2, 10, 30));
    Wputs(a, 3, 0, 5, "hello", 0x1E);  // screen row 5
    int b = make('b', rect(8, 20, 15, 50));
    CELL before[2000];
    std::memcpy(before, Dbuffer(), sizeof before);
    RECT all = rect(0, 0, 8, 28);
    // Refused with 0 because b is on top; the copy taken before shows that none of the 2000 cells
    // changed.
    EXPECT_EQ(Wscroll(a, &all, DIR_UP, 1), 0);
    EXPECT_EQ(std::memcmp(before, Dbuffer(), sizeof before), 0);

    Wtop(a);  // repainted by its owner
    Wputs(a, 3, 0, 5, "hello", 0x1E);
    EXPECT_EQ(Wscroll(a, &all, DIR_UP, 1), 1);
    EXPECT_EQ(row(4, 2, 6), "hello");
    EXPECT_EQ(row(5, 2, 6), "aaaaa");
    (void)b;
}

TEST_F(Windows, FillOfACoveredWindowSkipsCellsOfOthers) {
    int a = make('a', rect(2, 2, 10, 30));
    int b = make('b', rect(4, 10, 6, 12));
    RECT r = rect(0, 0, 8, 28);
    // Client row 3 is screen row 5, where b holds columns 10-12, so the stars land on either side
    // of it.
    Wfill(a, &r, '*', 0x2F);
    EXPECT_EQ(row(5, 8, 14), "**bbb**");
    EXPECT_EQ(at(5, 8).attr, 0x2F);
    (void)b;
}

// At the very end of a child that dies of a fatal error: the screen must have been given
// back blank, in light grey on black, with the cursor on the bottom row.
void screenrestored() {
    // Each cell is a character byte followed by its attribute byte. Exit codes 4 and 5 differ from
    // the expected 1, so a wrong screen fails the test. _Exit is used because calling exit again
    // from an exit handler is undefined.
    for (int i = 0; i < 2000; i++)
        if (vram()[2 * i] != ' ' || vram()[2 * i + 1] != 7) std::_Exit(4);
    int row = -1, col = -1;
    bios_getcursor(&row, &col, nullptr, nullptr);
    if (row != 24 || col != 0) std::_Exit(5);
}

// Exit handlers run in reverse order of registration, so screenrestored, registered first in the
// child, runs after any added later there. Window 0 is the root, which leaves MAXWIN - 1 to create
// before the last Wnew fails.
TEST(WindowsFatal, TooManyWindows) {
    EXPECT_EXIT(
        {
            std::atexit(screenrestored);
            setcleanup(cleanup);  // as the shell does at start-up
            Vinit();
            for (int i = 1; i < MAXWIN; i++) {
                int w = Wnew(paintletter);
                RECT r = rect(i % 20, i, i % 20 + 2, i + 10);
                Wplace(w, &r);
            }
            Wnew(paintletter);
        },
        ::testing::ExitedWithCode(1), "ERROR: too many windows");
}

// The hidden window is no longer shown but its record stays taken, so Wnew ends with another
// message than when all windows are visible.
TEST(WindowsFatal, AllRecordsTakenSomeHidden) {
    EXPECT_EXIT(
        {
            Winit();
            int last = 0;
            for (int i = 1; i < MAXWIN; i++) {
                last = Wnew(paintletter);
                RECT r = rect(1, 1, 3, 3);
                Wplace(last, &r);
            }
            Whide(last);
            Wnew(paintletter);
        },
        ::testing::ExitedWithCode(1), "ERROR: Wnew - invalid numwinds");
}

}  // namespace
