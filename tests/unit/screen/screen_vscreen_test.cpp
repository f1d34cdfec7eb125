// Virtual screens: writing, scrolling with row exchange, panning and the cursor's view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/console/console.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "tests/unit/headless.h"

namespace {

const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

using headless::shadow::at;
using headless::shadow::row;

enum { ATTR = 0x17 };

// A 30 x 100 array seen through a frameless 10 x 40 window at screen rows 5-14,
// columns 10-49. Cell (r, c) holds a character made from both, so any misplaced cell
// shows.
class VScreens : public ::testing::Test {
protected:
    enum { ROWS = 30, COLS = 100, TOP = 5, LEFT = 10, H = 10, W = 40 };
    void SetUp() override {
        Vinit();
        RECT r{TOP, LEFT, TOP + H - 1, LEFT + W - 1};
        vs = Vnew(ROWS, COLS, &r, nullptr, ATTR);
        ASSERT_GE(vs, 0);
        for (int i = 0; i < ROWS; i++)
            for (int c = 0; c < COLS; c++) Vrows(vs)[i][c] = CELL{pattern(i, c), ATTR};
        RECT all = ALLRECT;
        Vpaint(Vwindow(vs), &all);
        Dflush();
    }
    void TearDown() override { Vterm(); }
    static uint8_t pattern(int r, int c) { return static_cast<uint8_t>(33 + (r * 7 + c) % 90); }

    // Does the window show the array's view at its origin (the cell at skip excepted)?
    // Beyond the array it shows blanks in the window's colour.
    ::testing::AssertionResult showsview(int skiprow = -1, int skipcol = -1) {
        int orow, ocol;
        Vorigin(vs, &orow, &ocol);
        const CELL blank{' ', ATTR};
        for (int r = 0; r < H; r++)
            for (int c = 0; c < W; c++) {
                if (TOP + r == skiprow && LEFT + c == skipcol) continue;
                const CELL& s = at(TOP + r, LEFT + c);
                const bool inside = orow + r < ROWS && ocol + c < COLS;
                const CELL& v = inside ? Vrows(vs)[orow + r][ocol + c] : blank;
                if (s.ch != v.ch || s.attr != v.attr)
                    return ::testing::AssertionFailure() << "window cell " << r << "," << c << " shows " << int(s.ch)
                                                         << " not " << int(v.ch);
            }
        return ::testing::AssertionSuccess();
    }
    int vs = -1;
};

TEST_F(VScreens, NewShowsTheViewWithAHiddenCursor) {
    EXPECT_TRUE(showsview());
    int r, c;
    Vsize(vs, &r, &c);
    EXPECT_EQ(r, ROWS);
    EXPECT_EQ(c, COLS);
    EXPECT_EQ(Vofwindow(Vwindow(vs)), vs);
    EXPECT_EQ(Wtopmost(), Vwindow(vs));
    EXPECT_EQ(Wget(Vwindow(vs))->cmode, 0);
}

TEST_F(VScreens, PutsPadsOnlyWithAWidth) {
    Vputs(vs, 2, 0, 10, "abc", 0x4E);
    EXPECT_EQ(row(TOP + 2, LEFT, LEFT + 10), std::string("abc       ") + static_cast<char>(pattern(2, 10)));
    EXPECT_EQ(at(TOP + 2, LEFT + 9).attr, 0x4E);
    Vputs(vs, 3, 0, VKEEP, "xyz", 0x4E);
    EXPECT_EQ(row(TOP + 3, LEFT, LEFT + 3), std::string("xyz") + static_cast<char>(pattern(3, 3)));
    // Past the end of the row: cut at the last column.
    Vputs(vs, 4, 98, VKEEP, "12345", 0x4E);
    EXPECT_EQ(Vrows(vs)[4][99].ch, '2');
    EXPECT_EQ(Vrows(vs)[5][0].ch, pattern(5, 0));
    // Outside the array: nothing.
    CELL before[2000];
    std::memcpy(before, Dbuffer(), sizeof before);
    Vputs(vs, ROWS, 0, 5, "nope", 0x4E);
    Vputs(vs, 0, COLS, 5, "nope", 0x4E);
    Vputs(vs, -1, 0, 5, "nope", 0x4E);
    EXPECT_EQ(std::memcmp(before, Dbuffer(), sizeof before), 0);
}

TEST_F(VScreens, PutsLeftOfTheViewShowsOnlyTheVisiblePart) {
    Vpan(Vwindow(vs), DIR_RIGHT, 5);
    Vputs(vs, 1, 2, 6, "ABCDEF", 0x4E);  // columns 2-7; the view starts at column 5
    EXPECT_EQ(Vrows(vs)[1][2].ch, 'A');
    EXPECT_EQ(row(TOP + 1, LEFT, LEFT + 3), std::string("DEF") + static_cast<char>(pattern(1, 8)));
    EXPECT_EQ(at(TOP + 1, LEFT - 1).ch, ' ');  // nothing spills left of the window
}

TEST_F(VScreens, FillShowsTheVisiblePart) {
    Vpan(Vwindow(vs), DIR_RIGHT, 5);
    RECT r{1, 0, 2, 7};
    Vfill(vs, &r, '#', 0x4E);
    EXPECT_EQ(Vrows(vs)[1][0].ch, '#');
    EXPECT_EQ(row(TOP + 1, LEFT, LEFT + 3), std::string("###") + static_cast<char>(pattern(1, 8)));
    EXPECT_EQ(at(TOP + 1, LEFT - 1).ch, ' ');
    EXPECT_TRUE(showsview());
}

TEST_F(VScreens, ScrollUpExchangesRowsAndPaintsOnlyTheNewRow) {
    CELL* first = Vrows(vs)[0];
    CELL* second = Vrows(vs)[1];
    // A mark put straight into the shadow buffer on a visible row: moved by the screen
    // scroll, it stays; a repaint of that row would wipe it.
    at(TOP + 4, LEFT + 4).ch = '@';
    RECT all = ALLRECT;
    Vscroll(vs, &all, DIR_UP, 1);
    EXPECT_EQ(Vrows(vs)[0], second);
    EXPECT_EQ(Vrows(vs)[ROWS - 1], first);  // the vacated row holds the former first row
    EXPECT_EQ(Vrows(vs)[ROWS - 1][0].ch, pattern(0, 0));
    EXPECT_EQ(at(TOP + 3, LEFT + 4).ch, '@');
    EXPECT_TRUE(showsview(TOP + 3, LEFT + 4));
}

// Scrolling compared with a model of the array: full-width vertical moves exchange rows
// (the overwritten rows reappear in the vacated ones), everything else copies. The
// screen must show the new contents wherever the destination is visible.
TEST_F(VScreens, ScrollCases) {
    struct Case {
        int orow, ocol;  // view origin
        RECT r;
        int dir, count;
        int covered;  // another window over part of ours
    } cases[] = {
        {0, 0, {0, 0, VKEEP, VKEEP}, DIR_UP, 3, 0},
        {5, 0, {0, 0, VKEEP, VKEEP}, DIR_DOWN, 2, 0},
        {8, 20, {3, 0, 25, VKEEP}, DIR_DOWN, 4, 0},
        {0, 10, {0, 12, 20, 60}, DIR_LEFT, 3, 0},
        {2, 10, {0, 5, 20, 60}, DIR_RIGHT, 6, 0},
        {0, 0, {2, 3, 12, 30}, DIR_UP, 1, 0},
        {4, 0, {0, 0, VKEEP, VKEEP}, DIR_UP, 2, 1},
        {0, 0, {0, 0, VKEEP, VKEEP}, DIR_UP, 40, 0},  // more than the array: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir " << c.dir << " count " << c.count << " origin " << c.orow << ","
                                        << c.ocol);
        TearDown();
        SetUp();
        Vpan(Vwindow(vs), DIR_DOWN, c.orow);
        Vpan(Vwindow(vs), DIR_RIGHT, c.ocol);
        int other = -1;
        if (c.covered) {
            RECT o{TOP + 2, LEFT + 5, TOP + 4, LEFT + 15};
            other = Vnew(3, 11, &o, nullptr, 0x70);
        }
        // The model.
        static uint8_t model[ROWS][COLS];
        for (int i = 0; i < ROWS; i++)
            for (int k = 0; k < COLS; k++) model[i][k] = pattern(i, k);
        int t = c.r.top, l = c.r.left, b = c.r.bottom > ROWS - 1 ? ROWS - 1 : c.r.bottom;
        int rt = c.r.right > COLS - 1 ? COLS - 1 : c.r.right;
        if (c.dir == DIR_UP && t < c.count) t = c.count;
        if (c.dir == DIR_DOWN && b > ROWS - 1 - c.count) b = ROWS - 1 - c.count;
        if (c.dir == DIR_LEFT && l < c.count) l = c.count;
        if (c.dir == DIR_RIGHT && rt > COLS - 1 - c.count) rt = COLS - 1 - c.count;
        int dr = c.dir == DIR_UP ? -c.count : c.dir == DIR_DOWN ? c.count : 0;
        int dc = c.dir == DIR_LEFT ? -c.count : c.dir == DIR_RIGHT ? c.count : 0;
        if (t <= b && l <= rt) {
            if (dc == 0 && l == 0 && rt == COLS - 1) {
                static uint8_t tmp[COLS];
                int from = dr < 0 ? t : b, to = dr < 0 ? b + 1 : t - 1, step = dr < 0 ? 1 : -1;
                for (int i = from; i != to; i += step) {
                    std::memcpy(tmp, model[i + dr], COLS);
                    std::memcpy(model[i + dr], model[i], COLS);
                    std::memcpy(model[i], tmp, COLS);
                }
            } else {
                static uint8_t before[ROWS][COLS];
                std::memcpy(before, model, sizeof model);
                for (int i = t; i <= b; i++)
                    for (int k = l; k <= rt; k++) model[i + dr][k + dc] = before[i][k];
            }
        }
        Vscroll(vs, &c.r, c.dir, c.count);
        for (int i = 0; i < ROWS; i++)
            for (int k = 0; k < COLS; k++) ASSERT_EQ(Vrows(vs)[i][k].ch, model[i][k]) << i << "," << k;
        // Where the destination is visible (and not under the other window), the screen
        // shows the new contents.
        int orow, ocol;
        Vorigin(vs, &orow, &ocol);
        for (int i = t + dr; i <= b + dr; i++)
            for (int k = l + dc; k <= rt + dc; k++) {
                int sr = TOP + i - orow, sc = LEFT + k - ocol;
                if (i < orow || i >= orow + H || k < ocol || k >= ocol + W) continue;
                if (c.covered && Wowner(sr, sc) != Vwindow(vs)) {
                    ASSERT_EQ(at(sr, sc).attr, 0x70);
                    continue;
                }
                ASSERT_EQ(at(sr, sc).ch, model[i][k]) << "array " << i << "," << k;
            }
        if (other >= 0) Vdispose(other);
    }
}

TEST_F(VScreens, PanIsClampedToTheArray) {
    int win = Vwindow(vs);
    Dflush();
    Vpan(win, DIR_UP, 3);  // at the top already: nothing at all
    Vpan(win, DIR_LEFT, 1);
    EXPECT_FALSE(Ddirty(nullptr, nullptr));

    Vpan(win, DIR_DOWN, 100);
    int orow, ocol;
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(orow, ROWS - H);
    EXPECT_TRUE(showsview());
    Vpan(win, DIR_RIGHT, 100);
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(ocol, COLS - W);
    EXPECT_TRUE(showsview());
    Vpan(win, DIR_LEFT, 7);
    Vpan(win, DIR_UP, 4);
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(orow, ROWS - H - 4);
    EXPECT_EQ(ocol, COLS - W - 7);
    EXPECT_TRUE(showsview());
    // The cursor (at 0,0) was pulled along into the view by the pans down and right and
    // stayed where it was when the view came back within reach.
    int crow, ccol;
    Vgetpos(vs, &crow, &ccol);
    EXPECT_EQ(crow, ROWS - H);
    EXPECT_EQ(ccol, COLS - W);
}

TEST_F(VScreens, GotoPansJustEnoughOrCentres) {
    Vcursor(vs, 1);
    Vgoto(vs, 12, 5);  // below the view, column visible
    int orow, ocol;
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(orow, 3);  // row 12 is now the last visible row
    EXPECT_EQ(ocol, 0);
    EXPECT_TRUE(showsview());
    int r, c;
    bios_getcursor(&r, &c, nullptr, nullptr);
    EXPECT_EQ(r, TOP + 9);
    EXPECT_EQ(c, LEFT + 5);

    Vgoto(vs, VKEEP, 45);  // right of the view, row visible
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(orow, 3);
    EXPECT_EQ(ocol, 6);
    EXPECT_TRUE(showsview());

    Vgoto(vs, 27, 90);  // outside in both directions: centred
    Vorigin(vs, &orow, &ocol);
    EXPECT_EQ(orow, 27 - H / 2);
    EXPECT_EQ(ocol, 90 - W / 2);
    EXPECT_TRUE(showsview());
    Vgetpos(vs, &r, &c);
    EXPECT_EQ(r, 27);
    EXPECT_EQ(c, 90);
    bios_getcursor(&r, &c, nullptr, nullptr);
    EXPECT_EQ(r, TOP + H / 2);
    EXPECT_EQ(c, LEFT + W / 2);

    Vgoto(vs, ROWS, 0);  // outside the array: nothing
    Vgetpos(vs, &r, &c);
    EXPECT_EQ(r, 27);
}

TEST_F(VScreens, WindowLargerThanTheArrayShowsFrameColourBeyondIt) {
    RECT r{2, 2, 8, 12};
    int small = Vnew(3, 5, &r, "", 0x2A);
    Vputs(small, 0, 0, VKEEP, "abcde", 0x4E);
    // A single-line frame around the client rectangle for an empty title.
    EXPECT_EQ(at(1, 1).ch, 0xDA);
    EXPECT_EQ(at(9, 13).ch, 0xD9);
    EXPECT_EQ(row(2, 2, 8), "abcde  ");
    EXPECT_EQ(at(2, 7).attr, 0x2A);
    EXPECT_EQ(row(5, 2, 12), std::string(11, ' '));
    EXPECT_EQ(at(5, 2).attr, 0x2A);
    Vdispose(small);
    EXPECT_TRUE(showsview());
}

TEST_F(VScreens, TitledFullScreenBecomesFrameless) {
    RECT r{0, 0, 24, 79};
    int full = Vnew(25, 80, &r, "Help", 0x1F);
    const WINDOW* w = Wget(Vwindow(full));
    EXPECT_EQ(w->style, 0);
    Vputs(full, 0, 0, VKEEP, "top", 0x1F);
    EXPECT_EQ(row(0, 0, 2), "top");
}

TEST_F(VScreens, NoneAndBadArguments) {
    CELL before[2000];
    std::memcpy(before, Dbuffer(), sizeof before);
    RECT all = ALLRECT;
    Vputs(-1, 0, 0, 5, "x", 7);
    Vfill(-1, &all, 'x', 7);
    Vscroll(-1, &all, DIR_UP, 1);
    Vgoto(-1, 0, 0);
    Vdispose(-1);
    Vcursor(-1, 1);
    Vscroll(vs, &all, DIR_UP, 0);
    EXPECT_EQ(std::memcmp(before, Dbuffer(), sizeof before), 0);
    EXPECT_EQ(Vnew(0, 10, &all, nullptr, 7), -1);
    EXPECT_EQ(Vnew(10, 0, &all, nullptr, 7), -1);
}

}  // namespace
