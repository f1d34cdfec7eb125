// The display: the shadow buffer, its dirty range and what reaches video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/console/console.h"
#include "screen/display.h"
#include "tests/unit/headless.h"

namespace {

// Checks the two copies of an 80 by 25 text screen against each other: the shadow buffer of cells,
// and video memory, where a character byte is followed by its attribute byte. Writes change the
// shadow and widen a single dirty range of linear cell numbers, row * 80 + column; a flush copies
// that range out and empties it. The fixture ends its setup with a flush so that a test starts
// with nothing dirty. Several tests then overwrite video memory with a marker to see exactly which
// cells a copy reached.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

CELL& shadow(int row, int col) { return Dbuffer()[row * 80 + col]; }
uint8_t vch(int row, int col) { return vram()[(row * 80 + col) * 2]; }
uint8_t vattr(int row, int col) { return vram()[(row * 80 + col) * 2 + 1]; }

class Display : public ::testing::Test {
protected:
    // Leaves the same dots in both copies. PutsIsClippedToTheScreen also calls this directly,
    // before each case of its table.
    void SetUp() override {
        Dinit();
        RECT all{0, 0, 24, 79};
        Dfill(&all, '.', 0x07);
        Dflush();
    }
    // Mark every cell of video memory so that a copy shows where it landed.
    static void markvram() {
        // Touches the character bytes and leaves the attributes alone, so look for the mark in
        // even bytes.
        for (int i = 0; i < 2000; i++) vram()[2 * i] = '~';
    }
    // Both ends are inclusive linear cell numbers: 1920 to 1999 is the whole of row 24.
    static bool vrammatches(int from, int to) {
        for (int i = from; i <= to; i++)
            if (vram()[2 * i] != Dbuffer()[i].ch || vram()[2 * i + 1] != Dbuffer()[i].attr) return false;
        return true;
    }
};

TEST_F(Display, FlushCopiesOnlyTheDirtySpan) {
    Dputs(3, 10, 2, "AB", 0x1E);
    Dputs(5, 20, 1, "C", 0x1E);
    int low, high;
    ASSERT_TRUE(Ddirty(&low, &high));
    // The range is one linear run, not a span per write: cells 250 to 420, which takes in all of
    // row 4 although nothing was written there.
    EXPECT_EQ(low, 3 * 80 + 10);
    EXPECT_EQ(high, 5 * 80 + 20);

    markvram();
    Dflush();
    EXPECT_FALSE(Ddirty(nullptr, nullptr));
    EXPECT_TRUE(vrammatches(low, high));
    EXPECT_EQ(vch(3, 9), '~');   // just before the span
    EXPECT_EQ(vch(5, 21), '~');  // just after it
    EXPECT_EQ(vch(3, 10), 'A');
    EXPECT_EQ(vattr(3, 10), 0x1E);

    // Nothing changed: a flush leaves video memory alone.
    markvram();
    Dflush();
    for (int i = 0; i < 2000; i++) ASSERT_EQ(vram()[2 * i], '~') << "cell " << i;
}

TEST_F(Display, FirstAndLastCellMakeTheFlushCopyEverything) {
    markvram();
    // Two single cells are enough. They are numbers 0 and 24 * 80 + 79 = 1999, the ends of the
    // range, so the untouched cells between them are copied too.
    Dputs(0, 0, 1, "a", 7);
    Dputs(24, 79, 1, "z", 7);
    Dflush();
    EXPECT_TRUE(vrammatches(0, 1999));
}

TEST_F(Display, PutsIsClippedToTheScreen) {
    struct Case {
        int row, col, count;
        const char* text;
        int firstcol;          // where the written cells start
        const char* expected;  // what is written there ("" nothing)
    } cases[] = {
        {2, -3, 10, "abcdef", 0, "def"},
        {2, 78, 5, "vwxyz", 78, "vw"},
        {2, 10, 3, "abcdef", 10, "abc"},  // count limits
        {2, 10, 9, "ab", 10, "ab"},       // the text's end limits
        {25, 0, 5, "abc", 0, ""},
        {-1, 0, 5, "abc", 0, ""},
        {2, 80, 5, "abc", 0, ""},
        {2, -9, 5, "abc", 0, ""},         // entirely left of the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col << " " << c.text);
        // Without a fresh flush the dirty range would still include the span of the case before.
        SetUp();
        Dputs(c.row, c.col, c.count, c.text, 0x4F);
        size_t n = std::strlen(c.expected);
        if (n == 0) {
            EXPECT_FALSE(Ddirty(nullptr, nullptr));
            continue;
        }
        int low, high;
        ASSERT_TRUE(Ddirty(&low, &high));
        // For column -3 the letters a, b and c fall off the left edge and "def" lands in columns
        // 0-2, so the range is 160 to 162.
        EXPECT_EQ(low, c.row * 80 + c.firstcol);
        EXPECT_EQ(high, c.row * 80 + c.firstcol + static_cast<int>(n) - 1);
        for (size_t i = 0; i < n; i++) EXPECT_EQ(shadow(c.row, c.firstcol + i).ch, c.expected[i]);
        // A neighbour is checked only if it is on the same row: column 0 has none to its left, and
        // text that ends in column 79 has none to its right.
        if (c.firstcol > 0) {
            EXPECT_EQ(shadow(c.row, c.firstcol - 1).ch, '.');
        }
        if (c.firstcol + n < 80) {
            EXPECT_EQ(shadow(c.row, c.firstcol + n).ch, '.');
        }
    }
}

TEST_F(Display, FillIsClippedAndMarksItsSpan) {
    RECT r{-2, 78, 1, 85};
    Dfill(&r, '#', 0x70);
    int low, high;
    ASSERT_TRUE(Ddirty(&low, &high));
    EXPECT_EQ(low, 78);
    // Rows 0-1 and columns 78-79 survive the clipping. The range from 78 to 159 still includes
    // cells 80 to 157, which the fill left alone.
    EXPECT_EQ(high, 80 + 79);
    EXPECT_EQ(shadow(0, 78).ch, '#');
    EXPECT_EQ(shadow(1, 79).attr, 0x70);
    EXPECT_EQ(shadow(1, 77).ch, '.');
    EXPECT_EQ(shadow(2, 78).ch, '.');
}

// Moves of a rectangle compared with a cell-by-cell model: every source cell whose
// destination lies on the screen lands there; everything else is left as it was.
TEST_F(Display, ScrollMovesTheRectangle) {
    struct Case {
        RECT r;
        int dir, count;
    } cases[] = {
        {{0, 0, 24, 79}, DIR_UP, 1},
        {{0, 0, 24, 79}, DIR_DOWN, 3},
        {{2, 5, 20, 40}, DIR_UP, 2},
        {{2, 5, 20, 40}, DIR_DOWN, 2},
        {{2, 5, 20, 40}, DIR_LEFT, 4},
        {{2, 5, 20, 40}, DIR_RIGHT, 4},
        {{0, 0, 24, 79}, DIR_LEFT, 1},
        {{3, 0, 6, 79}, DIR_RIGHT, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir " << c.dir << " count " << c.count << " rect " << c.r.top << ","
                                        << c.r.left << "," << c.r.bottom << "," << c.r.right);
        // The character cycles every 251 cells and the attribute counts the cycles, so all 2000
        // cells differ and a misplaced one cannot go unnoticed.
        for (int i = 0; i < 2000; i++) Dbuffer()[i] = CELL{static_cast<uint8_t>(i % 251), static_cast<uint8_t>(i / 251)};
        CELL before[2000], expect[2000];
        std::memcpy(before, Dbuffer(), sizeof before);
        std::memcpy(expect, before, sizeof expect);
        int dr = c.dir == DIR_UP ? -c.count : c.dir == DIR_DOWN ? c.count : 0;
        int dc = c.dir == DIR_LEFT ? -c.count : c.dir == DIR_RIGHT ? c.count : 0;
        for (int row = c.r.top; row <= c.r.bottom; row++)
            for (int col = c.r.left; col <= c.r.right; col++) {
                int tr = row + dr, tc = col + dc;
                // The screen limits the destination, not the rectangle: row 2 moved up by 2 lands
                // in row 0, outside it. Reading from the untouched copy keeps overlapping moves
                // from feeding on their own results.
                if (tr >= 0 && tr < 25 && tc >= 0 && tc < 80) expect[tr * 80 + tc] = before[row * 80 + col];
            }
        EXPECT_EQ(Dscroll(&c.r, c.dir, c.count), 1);
        EXPECT_EQ(std::memcmp(expect, Dbuffer(), sizeof expect), 0);
    }
}

TEST_F(Display, FullScreenScrollUpKeepsTheLastRow) {
    for (int row = 0; row < 25; row++) Dputs(row, 0, 80, std::string(80, static_cast<char>('A' + row)).c_str(), 7);
    Dflush();
    RECT all{0, 0, 24, 79};
    Dscroll(&all, DIR_UP, 1);
    for (int row = 0; row < 24; row++) EXPECT_EQ(shadow(row, 40).ch, 'A' + row + 1) << row;
    // No row below supplies new text, so row 24 keeps its 'A' + 24 = 'Y', and row 23 now shows the
    // same letter.
    EXPECT_EQ(shadow(24, 40).ch, 'Y');
    int low, high;
    ASSERT_TRUE(Ddirty(&low, &high));
    EXPECT_EQ(low, 0);
    // The range covers just the rows that were written to, 0 to 23, and ends at cell 1919.
    EXPECT_EQ(high, 23 * 80 + 79);
}

TEST_F(Display, FlushStatusShowsRowTwentyFourAndKeepsTheRange) {
    markvram();
    Dputs(0, 0, 1, "x", 7);
    Dputs(24, 5, 6, "status", 7);
    int low, high;
    Ddirty(&low, &high);
    // Sends out row 24 alone. The x in cell 0 is still waiting, so the range must go on covering 0
    // to 1930 for the next full flush.
    Dflushstatus();
    EXPECT_TRUE(vrammatches(24 * 80, 1999));
    EXPECT_EQ(vch(0, 0), '~');
    int low2, high2;
    EXPECT_TRUE(Ddirty(&low2, &high2));
    EXPECT_EQ(low2, low);
    EXPECT_EQ(high2, high);
}

TEST_F(Display, SnapReadsTheScreen) {
    for (int i = 0; i < 2000; i++) {
        vram()[2 * i] = static_cast<uint8_t>('a' + i % 26);
        vram()[2 * i + 1] = static_cast<uint8_t>(i % 128);
    }
    static CELL rowbuf[25][80];
    CELL* rows[25];
    for (int i = 0; i < 25; i++) rows[i] = rowbuf[i];
    Dsnap(rows);
    EXPECT_TRUE(vrammatches(0, 1999));
    // Dsnap fills the caller's rows as well as the shadow. The rows are contiguous in rowbuf, so
    // one comparison covers them all.
    EXPECT_EQ(std::memcmp(rowbuf, Dbuffer(), sizeof rowbuf), 0);
}

TEST_F(Display, CurtainRevealBringsBackTheSavedScreen) {
    Dputs(10, 30, 5, "hello", 0x1F);
    Dflush();
    CELL saved[2000];
    std::memcpy(saved, Dbuffer(), sizeof saved);

    Dcurtain(' ', 0x30);
    EXPECT_EQ(shadow(10, 30).ch, ' ');
    EXPECT_EQ(shadow(10, 30).attr, 0x30);
    Dputs(0, 0, 4, "help", 0x30);
    Dflush();
    EXPECT_EQ(vch(10, 30), ' ');

    // Restores the picture from before the curtain, so "help" must vanish. No Dflush follows,
    // which means Dreveal itself has to update video memory.
    Dreveal();
    EXPECT_EQ(std::memcmp(saved, Dbuffer(), sizeof saved), 0);
    EXPECT_TRUE(vrammatches(0, 1999));
}

TEST_F(Display, TermLeavesABlankScreenForAProgram) {
    // Still unflushed when Dterm runs; the blanks must win over it.
    Dputs(3, 3, 3, "abc", 0x4E);
    vsetborder(5);
    Dcursorshape(2, 5);
    Dterm();
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(vram()[2 * i], ' ') << i;
        ASSERT_EQ(vram()[2 * i + 1], 7) << i;
    }
    int row, col, start, end;
    bios_getcursor(&row, &col, &start, &end);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 0);
    // The shape the cursor had before the display first changed it (mode 3's default).
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(bios_getborder(), 0);
}

TEST_F(Display, CursorOnAndOff) {
    int start, end;
    Dcursor(1);
    bios_getcursor(nullptr, nullptr, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 14);
    Dcursor(0);
    bios_getcursor(nullptr, nullptr, &start, &end);
    // Bit 0x20 of the start line is the BIOS flag that hides the cursor.
    EXPECT_EQ(start & 0x20, 0x20);
}

TEST(DisplayMono, InitKeepsModeSevenAndItsHalfCursor) {
    mach_start(MACH_HEADLESS);
    bios_setmode(7);
    vram()[0] = 'M';
    Dinit();
    EXPECT_EQ(bios_getmode(nullptr, nullptr), 7);
    EXPECT_EQ(vram()[0], 'M');  // no mode change, so the page was not cleared
    int s, e;
    Chalf(&s, &e);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(e, 13);
    bios_setmode(3);
    Dinit();
    Chalf(&s, &e);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(e, 7);
}

}  // namespace
