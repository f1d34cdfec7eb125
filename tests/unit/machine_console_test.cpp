// The machine's console in headless mode: video memory, the BIOS video and keyboard
// services, the keyboard hook, DOS console output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/console.h"

namespace {

// These tests drive the headless console through its BIOS, DOS and mach_ calls and judge the
// result mainly by reading video memory and the key queue. The console's state belongs to the
// process, so a change made by one test is still there for the next; SetUp therefore sets mode 3,
// drops both hooks and empties the queue first. The settings cases at the end do without this
// fixture, because they need a console that has not started yet or check how the process ends.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        mach_start(MACH_HEADLESS);
        bios_setmode(3);
        mach_setkbdhook(nullptr);
        mach_setidlehook(nullptr);
        // The count is tested before each read, since bios_readkey on an empty queue with no idle
        // hook ends the process with code 99.
        while (mach_pendingkeys())
            bios_readkey();
    }
    // A cell is two bytes, character then attribute: row 24, column 79 is cell 1999, at bytes 3998
    // and 3999.
    static uint8_t ch(int r, int c) { return vram()[2 * (r * 80 + c)]; }
    static uint8_t at(int r, int c) { return vram()[2 * (r * 80 + c) + 1]; }
    static std::string row(int r) {
        std::string s;
        for (int c = 0; c < 80; ++c)
            s.push_back(static_cast<char>(ch(r, c)));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // Each row carries its own number, so a probe tells where a cell came from: row 6 is all 'G'
    // with attribute 6.
    static void fillrows() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                vram()[2 * (r * 80 + c)] = static_cast<uint8_t>('A' + r);
                vram()[2 * (r * 80 + c) + 1] = static_cast<uint8_t>(r);
            }
    }
    static void cursor(int* r, int* c) { bios_getcursor(r, c, nullptr, nullptr); }
};

TEST_F(Console, SetModeClearsThePageAndResetsTheCursor) {
    fillrows();
    bios_setcursorpos(10, 20);
    bios_setcursortype(0x20, 0);
    bios_setmode(7);
    int cols = 0, page = -1, r, c, s, e;
    EXPECT_EQ(bios_getmode(&cols, &page), 7);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(page, 0);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 11);
    EXPECT_EQ(e, 12);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(vram()[2 * i], ' ');
        ASSERT_EQ(vram()[2 * i + 1], 0x07);
    }
    bios_setmode(3);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(bios_getmode(nullptr, nullptr), 3);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 7);
}

TEST_F(Console, CursorPositionShapeAndBorder) {
    int r, c, s, e;
    bios_setcursorpos(24, 79);
    bios_setcursortype(0, 14);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 79);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 14);
    bios_setcursortype(32, 0);
    bios_getcursor(nullptr, nullptr, &s, &e);
    EXPECT_EQ(s, 32);
    // Off the page (a way to hide the cursor): kept as given; output stays on the page.
    bios_setcursorpos(25, 0);
    bios_getcursor(&r, &c, nullptr, nullptr);
    EXPECT_EQ(r, 25);
    // Row 25 is one below the page, so the character lands in row 24, column 0.
    dos_conout('x');
    EXPECT_EQ(vram()[2 * (24 * 80)], 'x');
    bios_setborder(1);
    EXPECT_EQ(bios_getborder(), 1);
    bios_setborder(0);
}

TEST_F(Console, TeletypeControlsWrapAndScroll) {
    for (int i = 0; i < 2000; ++i)
        vram()[2 * i + 1] = 0x1E;
    // BS only moves back, so X overwrites b; CR then returns to column 0, where C overwrites a.
    dos_conputs("ab\bX\rC");
    EXPECT_EQ(row(0), "CX");
    dos_conputs("\r\n\tT");
    EXPECT_EQ(row(1), "        T");
    // BS at column 0 stays; BEL writes nothing and sounds.
    int bells = mach_belltally();
    dos_conputs("\r\b\a");
    EXPECT_EQ(mach_belltally(), bells + 1);
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 0);
    // A character in the last column wraps to the next line.
    bios_setcursorpos(2, 79);
    bios_teletype('W');
    cursor(&r, &c);
    EXPECT_EQ(ch(2, 79), 'W');
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 0);
    // At the bottom the page scrolls; the new line takes the attribute under the cursor.
    vram()[2 * (24 * 80 + 0) + 1] = 0x4F;
    bios_setcursorpos(24, 0);
    // The CR matters here: it puts the cursor back on column 0, the only cell holding 0x4F, before
    // LF scrolls. The whole new row then takes 0x4F, while "last" moves up to row 23.
    dos_conputs("last\r\n");
    EXPECT_EQ(row(23), "last");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(at(24, 0), 0x4F);
    EXPECT_EQ(at(24, 79), 0x4F);
    EXPECT_EQ(at(23, 5), 0x1E);
    EXPECT_EQ(ch(1, 79), 'W');  // row 2 moved up to row 1
    // Writing the last cell of the page scrolls too.
    bios_setcursorpos(24, 79);
    bios_teletype('Z');
    cursor(&r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(ch(23, 79), 'Z');
    // Teletype writes the character only: the cell keeps its attribute.
    EXPECT_EQ(at(23, 79), 0x4F);
}

TEST_F(Console, ScrollWindow) {
    // The window's corners are inclusive, and up is 1 to scroll up or 0 to scroll down.
    struct Case {
        const char* what;
        int up, lines, top, left, bottom, right;
        // expected character at (r, c) for probes
        int pr, pc;
        uint8_t want;
        uint8_t wantattr;
    };
    const Case cases[] = {
        {"up 1: row 6 moves to 5", 1, 1, 5, 10, 9, 19, 5, 10, 'A' + 6, 6},
        {"up 1: bottom row blank in attr", 1, 1, 5, 10, 9, 19, 9, 19, ' ', 0x70},
        {"up 1: outside the window untouched", 1, 1, 5, 10, 9, 19, 5, 20, 'A' + 5, 5},
        {"down 2: row 5 moves to 7", 0, 2, 5, 10, 9, 19, 7, 15, 'A' + 5, 5},
        {"down 2: top rows blank", 0, 2, 5, 10, 9, 19, 6, 10, ' ', 0x70},
        {"lines 0 clears the window", 1, 0, 5, 10, 9, 19, 7, 12, ' ', 0x70},
        {"more lines than the window clears it", 0, 30, 5, 10, 9, 19, 5, 10, ' ', 0x70},
        {"window clipped to the page", 1, 1, 20, 70, 40, 120, 24, 79, ' ', 0x70},
        {"clipped window moved", 1, 1, 20, 70, 40, 120, 23, 79, 'A' + 24, 24},
    };
    for (const Case& k : cases) {
        // The page is refilled for each case, because the previous scroll has moved rows and left
        // blanks.
        fillrows();
        bios_scroll(k.up, k.lines, 0x70, k.top, k.left, k.bottom, k.right);
        EXPECT_EQ(ch(k.pr, k.pc), k.want) << k.what;
        EXPECT_EQ(at(k.pr, k.pc), k.wantattr) << k.what;
    }
}

TEST_F(Console, VidCopyBothWaysAndClipped) {
    uint8_t buf[8] = {'h', 0x1F, 'i', 0x2E, 0, 0, 0, 0};
    // The offset and count are in cells: of 1998 to 2001, only 1998 and 1999 are on the page. The
    // last argument is 1 to write to the page and 0 to read from it.
    mach_vidcopy(1998, buf, 4, 1);  // only 2 cells fit
    EXPECT_EQ(ch(24, 78), 'h');
    EXPECT_EQ(at(24, 79), 0x2E);
    uint8_t back[8];
    std::memset(back, 0xEE, sizeof back);
    mach_vidcopy(1998, back, 4, 0);
    EXPECT_EQ(std::memcmp(back, buf, 4), 0);
    // Two cells fill bytes 0 to 3, so byte 4 must still hold the filler.
    EXPECT_EQ(back[4], 0xEE);
    mach_vidcopy(2000, buf, 1, 1);  // beyond the page: nothing
}

TEST_F(Console, KeyQueueHoldsFifteenAndBeepsWhenFull) {
    int bells = mach_belltally();
    // Sixteen different codes are pushed; the last, 0x1E70, is dropped with one bell, which leaves
    // 0x1E6F as the newest key in the queue.
    for (int i = 0; i < 16; ++i)
        mach_pushkey(static_cast<uint16_t>(0x1E61 + i));
    EXPECT_EQ(mach_pendingkeys(), 15);
    EXPECT_EQ(mach_belltally(), bells + 1);
    uint16_t k = 0;
    EXPECT_EQ(bios_keyready(&k), 1);
    EXPECT_EQ(k, 0x1E61);
    EXPECT_EQ(mach_pendingkeys(), 15);  // keyready leaves it
    EXPECT_EQ(bios_readkey(), 0x1E61);
    while (mach_pendingkeys() > 1)
        bios_readkey();
    EXPECT_EQ(bios_readkey(), 0x1E61 + 14);
    EXPECT_EQ(bios_keyready(&k), 0);
}

TEST_F(Console, BytesGoThroughTheDecoder) {
    // The first three bytes decode to one Up key; the ESC left at the end of the buffer counts as
    // the Esc key.
    mach_pushbytes("\x1b[A\x1b", 4);
    ASSERT_EQ(mach_pendingkeys(), 2);
    EXPECT_EQ(bios_readkey(), 0x4800);
    EXPECT_EQ(bios_readkey(), 0x011B);
}

int g_seen;
int keep_alt_enter(uint16_t key) {
    ++g_seen;
    // A nonzero return keeps the key out of the queue. Bit 0x08 of the shift flags is Alt.
    return key == 0x1C00 && (bios_shiftflags() & 0x08);
}

TEST_F(Console, HookSeesEveryKeyAndMayKeepIt) {
    g_seen = 0;
    kbd_hook old = mach_setkbdhook(keep_alt_enter);
    EXPECT_EQ(old, nullptr);
    mach_pushkey(0x1C0D);
    // ESC followed by CR arrives as a single Alt+Enter, so the hook counts three keys in all, and
    // only the plain Enter is queued.
    mach_pushbytes("\x1b\r", 2);
    mach_pushkey(0x1C00);
    EXPECT_EQ(g_seen, 3);
    EXPECT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(bios_readkey(), 0x1C0D);
    EXPECT_EQ(mach_setkbdhook(nullptr), keep_alt_enter);
}

int g_idlecalls;
void answer_once() {
    if (g_idlecalls++ == 0)
        mach_pushkey(0x011B);
}

TEST_F(Console, IdleHookAnswersAndNoKeyEndsWith99) {
    g_idlecalls = 0;
    mach_setidlehook(answer_once);
    EXPECT_EQ(bios_readkey(), 0x011B);
    // g_idlecalls is no longer 0, so the hook pushes nothing and the read ends the process.
    EXPECT_EXIT(bios_readkey(), ::testing::ExitedWithCode(99), "");
    mach_setidlehook(nullptr);
    EXPECT_EXIT(bios_readkey(), ::testing::ExitedWithCode(99), "");
}

// The settings are read when the console first starts, so each case runs in a
// process of its own.
void video_is(const char* setting, unsigned equipment, int mode, int cursor_start) {
    setenv("DOSVIDEO", setting, 1);
    mach_start(MACH_HEADLESS);
    int s = 0;
    bios_getcursor(nullptr, nullptr, &s, nullptr);
    bool ok = bios_equipment() == equipment && bios_getmode(nullptr, nullptr) == mode &&
              s == cursor_start;
    // The exit code carries the verdict to the parent: 0 only if equipment, mode and cursor start
    // all match.
    std::exit(ok ? 0 : 1);
}

TEST(ConsoleSettings, DosVideoChoosesTheAdapter) {
    // The threadsafe style runs the program afresh for each case; a plain fork would inherit a
    // console that earlier tests had already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Bits 4 and 5 of the equipment word give the initial video mode: both set in 0x31 for
    // monochrome, only bit 5 in 0x21 for 80-column colour.
    EXPECT_EXIT(video_is("mono", 0x31, 7, 11), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(video_is("MONO", 0x31, 7, 11), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(video_is("vga", 0x21, 3, 6), ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleSettings, ExitRunsInHeadlessMode) {
    EXPECT_EXIT(mach_exit(7), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT({ mach_errout("boom"); std::exit(3); }, ::testing::ExitedWithCode(3), "boom");
}

}  // namespace
