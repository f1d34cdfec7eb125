// Message windows, button dialogs and the status line, on the headless console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"

namespace {

// Each word is a BIOS key, scan code in the high byte and character in the low one: 0x3920 is scan
// 0x39 with the blank 0x20. Keys without a character, such as F1, have a low byte of 0. Scripts
// also use bare characters like 'x', whose scan byte is 0.
const uint16_t ENTER = 0x1C0D, ESC = 0x011B, SPACE = 0x3920, F1 = 0x3B00, RIGHT = 0x4D00,
               LEFT = 0x4B00, DOWN = 0x5000;

using headless::at;
using headless::g_next;
using headless::screencells;
using headless::text;

// The screen is kept at every wait for a key.
std::vector<std::vector<uint8_t>> g_shots;

// Runs before the awaited key is delivered, so g_shots[i] is the screen that key i finds, and the
// number of shots is the number of waits.
void keep() { g_shots.push_back(screencells()); }

// Must come before the dialog call. Clearing the shots here lets every script index and count them
// from 0.
void script(std::vector<uint16_t> keys) {
    g_shots.clear();
    headless::startscript(std::move(keys), keep);
}

// A cell is two bytes, character first and attribute second. Row 10, column 22 is cell 822, so its
// character is byte 1644.
int ch(const std::vector<uint8_t>& v, int row, int col) {
    return v[(row * 80 + col) * 2];
}

// Swaps foreground and background: 0x4F becomes 0xF4, then 0x74. The mask clears bit 7, where the
// foreground's intensity bit would otherwise land and be taken for blinking or a bright
// background.
int reversed(int attr) {
    return (((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F)) & 0x7F;
}

class Dialog : public ::testing::Test {
protected:
    // Runs once for the whole suite, so all Dialog tests share one console and screen. Each test
    // therefore has to leave both as it found them.
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        // Has to precede the TKstatus call: while statuson is 0, TKstatus changes nothing and an
        // old status text would stay for the next test.
        statuson = 1;
        TKstatus("");
        Dflush();
    }
};

TEST_F(Dialog, PressWindowWidths) {
    // One short line: 31 + 2 columns, centred; three rows with the prompt on the last.
    const char* shortline[] = {"Disk full.", nullptr};
    script({'x'});
    TKpress(shortline, 0x4F);
    ASSERT_EQ(g_shots.size(), 1u);
    const auto& s = g_shots[0];
    // With integer division left is 47 / 2 = 23 and top is 22 / 2 = 11, so the frame runs from row
    // 10, column 22 to row 14, column 56.
    int left = (80 - 33) / 2, top = (25 - 3) / 2;
    EXPECT_EQ(ch(s, top - 1, left - 1), 0xC9);  // double-line frame around the client
    EXPECT_EQ(ch(s, top - 1, left + 33), 0xBB);
    EXPECT_EQ(ch(s, top + 3, left - 1), 0xC8);
    EXPECT_EQ(text(s, top, left, 12), " Disk full. ");
    EXPECT_EQ(text(s, top + 1, left, 33), std::string(33, ' '));
    EXPECT_EQ(text(s, top + 2, left + 1, 31), " Press any key to continue ... ");
    // The prompt is 31 wide in 33 columns, which leaves one column on each side; it is drawn in
    // the swapped colours, 0x74 here.
    EXPECT_EQ(at(s, top + 2, left + 1), reversed(0x4F));
    EXPECT_EQ(at(s, top, left + 1), 0x4F);
    // The window is gone afterwards.
    EXPECT_EQ(text(screencells(), top, left, 12), std::string(12, ' '));

    // A 90-character line: 78 columns, framed on columns 0 and 79, the line cut.
    std::string longline;
    for (int i = 0; i < 90; i++)
        longline += static_cast<char>('A' + i % 26);
    const char* lines[] = {longline.c_str(), nullptr};
    script({'x'});
    TKpress(lines, 0x70);
    ASSERT_EQ(g_shots.size(), 1u);
    const auto& w = g_shots[0];
    EXPECT_EQ(ch(w, top - 1, 0), 0xC9);
    EXPECT_EQ(ch(w, top - 1, 79), 0xBB);
    // Column 1 holds the leading blank, so 77 of the 78 client columns are left for the 90
    // characters. The frame at column 79 must survive the cut.
    EXPECT_EQ(text(w, top, 2, 77), longline.substr(0, 77));
    EXPECT_EQ(ch(w, top, 79), 0xBA);
    EXPECT_EQ(text(w, top + 2, 1 + (78 - 31) / 2, 31), " Press any key to continue ... ");
}

// A message naming a long file keeps its whole sentence: the name (the longest first,
// where there are two) is cut in the middle with "..." so that the line fits its window.
TEST_F(Dialog, LongNamesAreCutInTheMiddle) {
    std::string digits;
    // The character at index i is (i + 1) % 10, giving "1234567890" over and over, so the expected
    // strings show which stretch was taken out.
    for (int i = 0; i < 80; i++)
        digits += static_cast<char>('0' + (i + 1) % 10);
    const std::string other = "c:\\dest\\" + digits.substr(0, 40);
    struct Case {
        std::string message;
        std::string shown;   // from the window's first column
    } cases[] = {
        {"\"" + digits + "\" doesn't exist.",
         "\"" + digits.substr(0, 28) + "..." + digits.substr(52) + "\" doesn't exist."},
        {"Can't copy \"" + digits + "\" to \"" + other + "\".",
         "Can't copy \"" + digits.substr(0, 13) + "..." + digits.substr(68) + "\" to \"c:\\dest\\" +
             digits.substr(0, 5) + "..." + digits.substr(28, 12) + "\"."},
    };
    // Both expected lines are 76 characters. In the first the 80-digit name shrinks to 28 + 3 + 28
    // = 59. In the second both names end up 28 long: 13 + 3 + 12 for the digits, and 8 + 5 + 3 +
    // 12 for the path of 48.
    for (const Case& k : cases) {
        script({'x'});
        TKprintf("%s", k.message.c_str());
        ASSERT_EQ(g_shots.size(), 1u);
        int top = (25 - 3) / 2;
        // The row is one blank, the message and padding up to 78 columns. An expected text may not
        // exceed 77 characters, since the unsigned subtraction would wrap.
        EXPECT_EQ(text(g_shots[0], top, 1, 78), " " + k.shown + std::string(77 - k.shown.size(), ' '))
            << k.message;
    }
}

TEST_F(Dialog, PressDiscardsTypedAheadKeys) {
    const char* lines[] = {"Hello.", nullptr};
    mach_pushkey('q');  // typed before the window appeared
    script({'x'});
    TKpress(lines, 0x70);
    // Had 'q' been accepted, the window would have closed without a wait and there would be no
    // shot.
    EXPECT_EQ(g_shots.size(), 1u);  // it waited for the scripted key
    EXPECT_EQ(mach_pendingkeys(), 0);
}

TEST_F(Dialog, MessageFlavoursUseTheirColours) {
    const char* lines[] = {"Note.", nullptr};
    int top = (25 - 3) / 2, left = (80 - 33) / 2;
    script({'x'});
    TKmessage("Bad.");
    // Column left + 1 is the first letter of the text, after the leading blank, so its attribute
    // is the one the message was drawn in.
    EXPECT_EQ(at(g_shots[0], top, left + 1), curpalette[PAL_ERROR]);
    script({'x'});
    TKinfo(lines);
    EXPECT_EQ(at(g_shots[0], top, left + 1), curpalette[PAL_INFO]);
    script({'x'});
    TKprintf("%d files copied.", 12);
    EXPECT_EQ(text(g_shots[0], top, left + 1, 16), "12 files copied.");
}

// One dialog run: `first` is the button highlighted at the start, and `index` is expected after
// Esc as well, where it is the button highlighted last.
struct ButtonCase {
    const char* what;
    std::vector<const char*> labels;
    int first;
    std::vector<uint16_t> keys;
    int result;   // 1 chosen, 0 Esc
    int index;
    int beeps;
};

TEST_F(Dialog, ButtonKeys) {
    // A letter chooses at once, without Enter, and need not match the highlight: 'c' picks Cancel,
    // index 1, while Move is highlighted. The arrows wrap, so Left from 0 of three gives 2, and
    // two spaces go 0, 1, 2. A refused key beeps and leaves the dialog open for the next one.
    const ButtonCase cases[] = {
        {"r chooses RETRY", {"RETRY", "CANCEL"}, 1, {'r'}, 1, 0, 0},
        {"R chooses RETRY", {"RETRY", "CANCEL"}, 1, {'R'}, 1, 0, 0},
        {"c chooses CANCEL", {"RETRY", "CANCEL"}, 0, {'c'}, 1, 1, 0},
        {"x beeps, Enter takes the first", {"RETRY", "CANCEL"}, 0, {'x', ENTER}, 1, 0, 1},
        {"Down beeps", {"RETRY", "CANCEL"}, 0, {DOWN, ENTER}, 1, 0, 1},
        {"Right on the last wraps", {"A", "B", "C"}, 2, {RIGHT, ENTER}, 1, 0, 0},
        {"Left on the first wraps", {"A", "B", "C"}, 0, {LEFT, ENTER}, 1, 2, 0},
        {"space is Right", {"A", "B", "C"}, 0, {SPACE, SPACE, ENTER}, 1, 2, 0},
        {"Esc keeps the index", {"A", "B", "C"}, 0, {RIGHT, ESC}, 0, 1, 0},
        {"shared letter: the last wins", {"Copy", "Cancel", "Move"}, 2, {'c'}, 1, 1, 0},
        {"F1 without a tag", {"YES", "NO"}, 0, {F1, RIGHT, ENTER}, 1, 1, 0},
    };
    const char* lines[] = {"Question?", nullptr};
    for (const ButtonCase& c : cases) {
        // The table is const and its label lists have no terminator, so a copy gets the null
        // pointer that ends the array for TKbutton.
        std::vector<const char*> labels = c.labels;
        labels.push_back(nullptr);
        // No case expects -1, so an index that TKbutton failed to store would show up.
        int index = -1;
        // The tally keeps running across cases; only the difference belongs to this one.
        int bells = mach_belltally();
        script(c.keys);
        EXPECT_EQ(TKbutton(lines, nullptr, labels.data(), c.first, &index), c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_EQ(mach_belltally() - bells, c.beeps) << c.what;
        EXPECT_EQ(g_next, c.keys.size()) << c.what;
        EXPECT_EQ(g_shots.size(), c.keys.size()) << c.what;  // no key went unread
    }
}

TEST_F(Dialog, ButtonLayout) {
    const char* lines[] = {"Drive A: not ready.", nullptr};
    const char* labels[] = {"RETRY", "CANCEL", nullptr};
    int index;
    script({RIGHT, ESC});
    TKbutton(lines, nullptr, labels, 0, &index);
    ASSERT_EQ(g_shots.size(), 2u);
    // Buttons " RETRY " and " CANCEL " with three blanks between: 18 columns; the
    // window is max(19, 18, 20) + 2 = 22 wide and 1 + 4 rows high.
    int width = 22, height = 5;
    // This gives left 29 and top 10. The buttons take 7 + 3 + 8 = 18 columns and start at 29 + 2 =
    // 31.
    int left = (80 - width) / 2, top = (25 - height) / 2;
    int dialog = curpalette[PAL_DIALOG];
    const auto& s = g_shots[0];
    EXPECT_EQ(ch(s, top - 1, left - 1), 0xC9);
    EXPECT_EQ(ch(s, top - 1, left + width), 0xBB);
    EXPECT_EQ(text(s, top, left + 1, 19), "Drive A: not ready.");
    int start = left + (width - 18) / 2;
    EXPECT_EQ(text(s, top + 2, start, 18), " RETRY     CANCEL ");
    EXPECT_EQ(at(s, top + 2, start), reversed(dialog));
    // Offset 10 is the 7 columns of the first button plus the 3 blanks, the first cell of the
    // second button.
    EXPECT_EQ(at(s, top + 2, start + 10), dialog);
    EXPECT_EQ(text(s, top + 4, left + 1, 20), "Press Esc to cancel.");
    // After Right the highlight moved.
    EXPECT_EQ(at(g_shots[1], top + 2, start), dialog);
    EXPECT_EQ(at(g_shots[1], top + 2, start + 10), reversed(dialog));
    // Nothing remains.
    EXPECT_EQ(text(screencells(), top + 2, start, 18), std::string(18, ' '));
}

TEST_F(Dialog, YesNoAndConfirm) {
    const char* lines[] = {"Proceed?", nullptr};
    script({ENTER});
    EXPECT_EQ(TKyesno(lines, nullptr), 1);
    script({'n'});
    EXPECT_EQ(TKyesno(lines, nullptr), 0);
    script({ESC});
    // TKconfirm returns 0 for Esc just as for the second button, so its caller cannot tell the two
    // apart.
    EXPECT_EQ(TKconfirm("Do you want to exit this program?", nullptr), 0);
    script({'y'});
    EXPECT_EQ(TKconfirm("Do you want to exit this program?", nullptr), 1);
    script({RIGHT, ENTER});
    EXPECT_EQ(TKconfirm("Do you want to exit this program?", nullptr), 0);
}

TEST_F(Dialog, F1ShowsTheTaggedTopicAndComesBack) {
    scratch::Dir dir("tk");
    std::string host = dir.str() + "/help.vnt";
    FILE* f = fopen(host.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The wanted topic is the second one, so a lookup that merely showed the start of the file
    // would fail.
    fputs("@top\nThe top topic.\n@pset\nAbout saving a program setup.\n", f);
    fclose(f);
    // helppath holds a bare pointer into this string. Being static, it stays valid even if a
    // failed ASSERT leaves the test before helppath is reset.
    static std::string dospath;
    ASSERT_EQ(dos_fromhost(host.c_str(), &dospath), 0);
    helppath = dospath.c_str();

    const char* lines[] = {"Do you want to save this program setup?", nullptr};
    const char* labels[] = {"YES", "NO", nullptr};
    int index = -1;
    // Help takes the Esc, not the dialog, which then still gets Right and Enter. The shots are the
    // dialog, the help, the dialog again, and the dialog after Right.
    script({F1, ESC, RIGHT, ENTER});
    EXPECT_EQ(TKbutton(lines, "pset", labels, 0, &index), 1);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(g_shots.size(), 4u);
    // While help was up, the topic's text was on the screen; then the dialog was back.
    auto shows = [](const std::vector<uint8_t>& v, const std::string& what) {
        // Looks at one row at a time, so a text wrapped over two rows would not be found.
        for (int r = 0; r < 25; r++)
            if (text(v, r, 0, 80).find(what) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(shows(g_shots[1], "About saving a program setup."));
    EXPECT_TRUE(shows(g_shots[2], "Do you want to save this program setup?"));
    helpreset();
    helppath = nullptr;
}

TEST_F(Dialog, StatusLine) {
    int win;
    // The longer text goes first, so that leftovers of it would show behind the shorter one.
    TKstatus("Reading the directory of drive C: ...");
    TKstatus("Copying...");
    // Shown at once on row 24 without a full update; no remains of the longer text.
    std::string row = text(screencells(), 24, 0, 80);
    EXPECT_EQ(row, " Copying..." + std::string(69, ' '));
    EXPECT_EQ(at(screencells(), 24, 1), hintattr);
    // Switched off, nothing changes.
    statuson = 0;
    TKstatus("Hidden text");
    // With the line switched off even the empty text is ignored, so the old row stays.
    TKstatus("");
    EXPECT_EQ(text(screencells(), 24, 0, 80), row);
    statuson = 1;
    // Emptied, the line leaves the screen and what lay below shows again.
    TKstatus("");
    Dflush();
    EXPECT_EQ(text(screencells(), 24, 0, 80), std::string(80, ' '));
    // It comes back over a window that was raised meanwhile.
    RECT r = {24, 0, 24, 79};
    // Created while the status line is empty, this window lies on the very row the line uses. The
    // line has to rise above it, in a window of its own, and uncover it again when emptied.
    int vs = Vnew(1, 80, &r, nullptr, 0x07);
    Vputs(vs, 0, 0, VKEEP, "typing line", 0x07);
    TKstatus("Done.");
    win = Wtopmost();
    EXPECT_NE(win, Vwindow(vs));
    EXPECT_EQ(text(screencells(), 24, 0, 6), " Done.");
    TKstatus("");
    Dflush();
    EXPECT_EQ(text(screencells(), 24, 0, 11), "typing line");
    Vdispose(vs);
}

// EXPECT_EXIT runs each call in a child process, so the fatal exit with code 1 does not end the
// test program.
TEST(DialogDeath, ButtonLimits) {
    const char* lines[] = {"x", nullptr};
    const char* eleven[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", nullptr};
    const char* toolong[] = {"FIFTEEN-LETTERS", nullptr};
    int index;
    EXPECT_EXIT(TKbutton(lines, nullptr, eleven, 0, &index), ::testing::ExitedWithCode(1),
                "ERROR: too many buttons");
    EXPECT_EXIT(TKbutton(lines, nullptr, toolong, 0, &index), ::testing::ExitedWithCode(1),
                "ERROR: button too long");
}

// The out-of-memory screen: the child prints what the screen shows while it waits.
void nomemidle() {
    std::vector<uint8_t> s = screencells();
    // Goes to stderr because that is the stream EXPECT_EXIT matches. The widths 55, 57 and 39 are
    // the lengths of the expected texts, so each bracket closes right after its last character.
    fprintf(stderr, "row0=[%s] row23=[%s] row24=[%s]\n", text(s, 0, 0, 55).c_str(),
            text(s, 23, 0, 57).c_str(), text(s, 24, 0, 39).c_str());
    // Ends the wait; without this key the child would never reach its exit.
    mach_pushkey('x');
}

// If the typed-ahead 'q' were accepted, the wait would end before the idle hook ran, nothing would
// be printed and the match would fail.
TEST(DialogDeath, Exhausted) {
    EXPECT_EXIT(
        {
            mach_start(MACH_HEADLESS);
            Vinit();
            mach_pushkey('q');  // typed ahead: discarded
            mach_setidlehook(nomemidle);
            TKexhausted();
        },
        ::testing::ExitedWithCode(1),
        "row0=\\[Available memory is exhausted - program can't continue.\\] "
        "row23=\\[Unable to obtain additional memory necessary to continue.\\] "
        "row24=\\[Press any key - program will terminate.\\]");
}

}  // namespace
