// Borders: the drawn frame, writes into its edges, and the blank interior.
#include <gtest/gtest.h>

#include <string>

#include "machine/console/console.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "tests/unit/headless.h"

namespace {

// Registering from a static initialiser gets the environment in place before the tests run;
// googletest owns and deletes the object, so the pointer is never used.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

using headless::shadow::at;
using headless::shadow::row;

enum { FRAME = 0x1F, TITLE = 0x1E };

// Each test starts with one border over screen rows 1 to 20 and the full 80 columns. Bwrite takes
// positions relative to the border, so its row 5 is screen row 6, while columns match because the
// left edge is 0.
class Borders : public ::testing::Test {
protected:
    void SetUp() override {
        Vinit();
        Binit();
        RECT r{1, 0, 20, 79};
        b = Bnew(&r, 2, FRAME);
        // Flushing here lets a test use Ddirty to tell whether its own calls changed anything.
        Dflush();
    }
    void TearDown() override {
        Bterm();
        Vterm();
    }
    int b = -1;
};

TEST_F(Borders, NewBorderDrawsItsFrameAndBlankInterior) {
    ASSERT_EQ(b, 0);
    EXPECT_EQ(at(1, 0).ch, 0xD5);
    EXPECT_EQ(at(1, 79).ch, 0xB8);
    EXPECT_EQ(at(20, 0).ch, 0xD4);
    EXPECT_EQ(at(20, 79).ch, 0xBE);
    EXPECT_EQ(row(1, 1, 78), std::string(78, '\xCD'));
    EXPECT_EQ(row(20, 1, 78), std::string(78, '\xCD'));
    EXPECT_EQ(at(2, 0).ch, 0xB3);
    EXPECT_EQ(at(19, 79).ch, 0xB3);
    EXPECT_EQ(row(10, 1, 78), std::string(78, ' '));
    EXPECT_EQ(at(10, 40).attr, FRAME);
    ASSERT_NE(wtob(Bwindow(b)), nullptr);
    ASSERT_NE(wtob(Bwindow(b)), nullptr);
    EXPECT_EQ(wtob(Bwindow(b))->attr, FRAME);
    EXPECT_EQ(wtob(0), nullptr);
}

TEST_F(Borders, WritesIntoTheTopEdge) {
    // The eight characters fill columns 3 to 10. The count of 9999 neither pads nor recolours the
    // rest, so column 11 keeps FRAME.
    Bwrite(b, 0, 3, 9999, "Dir\xCDView", TITLE);
    EXPECT_EQ(row(1, 0, 13), "\xD5\xCD\xCD" "Dir\xCDView\xCD\xCD\xCD");
    EXPECT_EQ(at(1, 3).attr, TITLE);
    EXPECT_EQ(at(1, 11).attr, FRAME);
    EXPECT_EQ(wtob(Bwindow(b))->top[5].ch, 'r');

    // A junction where a separator meets the top line replaces just that cell.
    Bwrite(b, 0, 27, 1, "\xD1", FRAME);
    EXPECT_EQ(row(1, 26, 28), "\xCD\xD1\xCD");

    // The bottom edge; text past the right end is cut at the edge.
    Bwrite(b, 19, 75, 9999, "abcdefgh", TITLE);
    EXPECT_EQ(row(20, 74, 79), "\xCD" "abcde");
    EXPECT_EQ(row(21, 0, 3), "    ");
}

TEST_F(Borders, SideEdgeTakesOnlyTheFirstCharacter) {
    Bwrite(b, 5, 0, 5, "XYZ", TITLE);
    EXPECT_EQ(row(6, 0, 2), "X  ");
    Bwrite(b, 5, 79, 9999, "\x18", TITLE);
    EXPECT_EQ(at(6, 79).ch, 0x18);
    EXPECT_EQ(at(6, 79).attr, TITLE);
}

TEST_F(Borders, InteriorWriteDoesNothing) {
    // Row 5, column 5 lies on no edge, so even the dirty state must stay clear.
    Bwrite(b, 5, 5, 5, "XYZ", TITLE);
    EXPECT_FALSE(Ddirty(nullptr, nullptr));
    EXPECT_EQ(row(6, 5, 7), "   ");
}

TEST_F(Borders, InteriorComesBackBlankWhenAWindowInsideGoes) {
    RECT inner{3, 2, 10, 40};
    // Rows 3 to 10 and columns 2 to 40 give the 8 by 39 size.
    int vs = Vnew(8, 39, &inner, nullptr, 0x30);
    Vputs(vs, 0, 0, VKEEP, "listing", 0x30);
    EXPECT_EQ(row(3, 2, 8), "listing");
    Vdispose(vs);
    EXPECT_EQ(row(3, 2, 8), "       ");
    EXPECT_EQ(at(3, 2).attr, FRAME);
    EXPECT_EQ(at(3, 0).ch, 0xB3);
}

TEST_F(Borders, DisposeGivesTheScreenBack) {
    Bdispose(b);
    EXPECT_EQ(at(1, 0).ch, ' ');
    EXPECT_EQ(at(1, 0).attr, 7);
    EXPECT_EQ(Bwindow(b), -1);
    // Bottom 4 is above top 5, so the rectangle holds no rows and Bnew returns -1.
    RECT empty{5, 5, 4, 10};
    EXPECT_EQ(Bnew(&empty, 2, FRAME), -1);
}

void setup() {
    Vinit();
    Binit();
}

void eleventhborder() {
    setup();
    // The inclusive bound makes MAXBORDER + 1 borders, one more than fit.
    for (int i = 0; i <= MAXBORDER; i++) {
        RECT r{static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 2), 10};
        Bnew(&r, 2, FRAME);
    }
}

void badwrite() {
    setup();
    Bwrite(MAXBORDER, 0, 0, 1, "x", FRAME);
}

void baddispose() {
    setup();
    Bdispose(-1);
}

// A window painted by Bpaint that is no border's.
void strayborderwindow() {
    setup();
    int w = Wnew(Bpaint);
    RECT r{2, 2, 5, 5};
    Wplace(w, &r);
}

// EXPECT_EXIT runs each helper in a child process, so the helpers do their own setup and need no
// teardown.
TEST(BordersFatal, Errors) {
    EXPECT_EXIT(eleventhborder(), ::testing::ExitedWithCode(1), "ERROR: too many borders");
    EXPECT_EXIT(badwrite(), ::testing::ExitedWithCode(1), "ERROR: Bwrite");
    EXPECT_EXIT(baddispose(), ::testing::ExitedWithCode(1), "ERROR: Bdispose");
    EXPECT_EXIT(strayborderwindow(), ::testing::ExitedWithCode(1), "ERROR: border.c, wtob");
}

}  // namespace
