// The keyboard: BIOS keys to key codes, keys without a code, the pushed-back key.
#include <gtest/gtest.h>

#include "machine/console/console.h"
#include "screen/keyboard.h"
#include "tests/unit/headless.h"

namespace {

// Feeds BIOS key words to the headless machine and checks what Kget makes of them. A key can wait
// in two places: the BIOS queue, filled here by mach_pushkey, and a single slot for a code pushed
// back with Kunget, which Kget serves first and does not translate. The fixture empties both
// around each test, so no key leaks into the next.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

// Queued behind the key under test, so that Kget has something to return after dropping that key.
const uint16_t SENTINEL = 0x2C7A;  // 'z'

class Keys : public ::testing::Test {
protected:
    void SetUp() override { Kflush(); }
    void TearDown() override { Kflush(); }
};

TEST_F(Keys, Translation) {
    // The scan code alone does not decide: 0x4E2B is the keypad's plus, 326, while 0x0D2B stays an
    // ordinary '+'. Alt letters are numbered by alphabet rather than by scan code, so Alt+Q is 371
    // + 16 = 387.
    struct Case {
        uint16_t bios;  // scan << 8 | character
        int code;       // 0: no code, a beep and the key is dropped
        const char* name;
    } cases[] = {
        {0x1E61, 'a', "a"},
        {0x1C0D, 13, "Enter"},
        {0x011B, 27, "Esc"},
        {0x0E08, 8, "Backspace"},
        {0x0F09, 9, "Tab"},
        {0x0F00, 315, "Shift+Tab"},
        {0x1E01, 1, "Ctrl+A"},
        {0x5300, 127, "Del"},
        {0x53E0, 0xE0, "grey Del with E0h is an ordinary character"},
        {0x4E2B, 326, "keypad +"},
        {0x4A2D, 325, "keypad -"},
        {0x0D2B, '+', "+ on the main keys"},
        {0x3200, 383, "Alt+M"},
        {0x1E00, 371, "Alt+A"},
        {0x2C00, 396, "Alt+Z"},
        {0x1000, 387, "Alt+Q"},
        {0x3B00, 331, "F1"},
        {0x4400, 340, "F10"},
        {0x5400, 341, "Shift+F1"},
        {0x6700, 360, "Ctrl+F10"},
        {0x7100, 370, "Alt+F10"},
        {0x4800, 301, "Up"},
        {0x5000, 302, "Down"},
        {0x4D00, 303, "Right"},
        {0x4B00, 304, "Left"},
        {0x4900, 305, "PgUp"},
        {0x5100, 306, "PgDn"},
        {0x7700, 307, "Ctrl+Home"},
        {0x7500, 308, "Ctrl+End"},
        {0x4700, 309, "Home"},
        {0x4F00, 310, "End"},
        {0x5200, 312, "Ins"},
        {0x7300, 313, "Ctrl+Left"},
        {0x7400, 314, "Ctrl+Right"},
        {0x372A, 0, "keypad *"},
        {0x8400, 0, "Ctrl+PgUp"},
        {0x7600, 0, "Ctrl+PgDn"},
        {0x4C00, 0, "keypad 5"},
        {0x7800, 0, "Alt+1"},
        {0x0000, 0, "no scan code at all"},
        {0x0E00, 0, "scan code below the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tally keeps running from case to case, so only the difference counts.
        int bells = mach_belltally();
        mach_pushkey(c.bios);
        mach_pushkey(SENTINEL);
        if (c.code) {
            EXPECT_EQ(Kget(), c.code);
            EXPECT_EQ(mach_belltally(), bells);
            EXPECT_EQ(Kget(), 'z');
        } else {
            // A single call uses up both keys: it beeps for the first and goes on to the next
            // instead of returning 0.
            EXPECT_EQ(Kget(), 'z');  // the key was dropped
            EXPECT_EQ(mach_belltally(), bells + 1);
        }
        EXPECT_EQ(mach_pendingkeys(), 0);
    }
}

TEST_F(Keys, PushedBackKeyComesFirstWithoutTheBios) {
    EXPECT_EQ(Kready(), 0);
    Kunget(331);
    EXPECT_EQ(Kready(), 1);
    mach_pushkey(SENTINEL);
    EXPECT_EQ(Kget(), 331);
    // The pushed-back code was returned without taking anything from the queue.
    EXPECT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(Kready(), 1);
    EXPECT_EQ(Kget(), 'z');
    EXPECT_EQ(Kready(), 0);
}

TEST_F(Keys, FlushDiscardsEverythingWaiting) {
    Kunget('q');
    mach_pushkey(0x1E61);
    mach_pushkey(0x3B00);
    Kflush();
    EXPECT_EQ(Kready(), 0);
    EXPECT_EQ(mach_pendingkeys(), 0);
}

TEST_F(Keys, SecondPushBackIsFatal) {
    // Both calls run in the child process, so the parent's slot stays empty.
    EXPECT_EXIT(
        {
            Kunget('a');
            Kunget('b');
        },
        ::testing::ExitedWithCode(1), "ERROR: Kunget");
}

}  // namespace
