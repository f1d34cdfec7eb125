// The screen answer of the machine's pseudo-terminal taken out of the bytes a terminal
// sends: across reads, with keys typed around it, and refused when it is not whole.
#include <gtest/gtest.h>

#include <string>

#include "machine/console/screenanswer.h"

namespace {

// Builds a whole answer: row and column in decimal, then one digit repeated, closed by Esc and a
// backslash. Two hex digits make a byte, so 8000 of them fill 4000 bytes, 80 x 25 cells of two
// bytes.
std::string answer(int row, int col, size_t hexdigits, char digit = 'a') {
    return "\x1bP>5876;" + std::to_string(row) + ";" + std::to_string(col) + "|" +
           std::string(hexdigits, digit) + "\x1b\\";
}

TEST(ScreenAnswer, TakenAcrossReadsWithTheKeysAroundIt) {
    // The cursor report counts from 1, so 6;13 is the same place as row 5, column 12 in the
    // answer.
    std::string all = "x" + answer(5, 12, 8000) + "y\x1b[6;13Rz";
    // A step of 1 cuts every sequence at each byte; the last step hands over everything in one
    // read.
    struct Case {
        size_t step;
    } cases[] = {{1}, {7}, {4096}, {all.size()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        std::string in;
        ScreenAnswer a;
        bool done = false;
        for (size_t at = 0; at < all.size() && !done; at += k.step) {
            in += all.substr(at, k.step);
            done = screenanswer_take(in, &a);
        }
        ASSERT_TRUE(done);
        ASSERT_TRUE(a.got);
        EXPECT_EQ(a.row, 5);
        EXPECT_EQ(a.col, 12);
        EXPECT_EQ(a.cells[0], 0xAA);
        EXPECT_EQ(a.cells[3999], 0xAA);
        // Small steps may end the loop before z is added, so only the first two characters are
        // compared.
        EXPECT_EQ(in.substr(0, 2), "xy");   // the keys typed meanwhile stay
    }
}

TEST(ScreenAnswer, AnythingButAWholeAnswerIsRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"only the cursor report (any other terminal)", "\x1b[3;1R"},
        {"too few cells", answer(0, 0, 7998) + "\x1b[1;1R"},
        {"not hex", answer(0, 0, 8000, 'g') + "\x1b[1;1R"},
        {"a row off the screen", answer(25, 0, 8000) + "\x1b[1;1R"},
        {"a column off the screen", answer(0, 80, 8000) + "\x1b[1;1R"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string in = k.bytes;
        ScreenAnswer a;
        // True means the wait is over, not that a screen came: got tells that.
        EXPECT_TRUE(screenanswer_take(in, &a));
        EXPECT_FALSE(a.got);
        EXPECT_TRUE(in.empty());
    }
}

}  // namespace
