// Entry fields, validation by field type and the prompt dialog, on the headless console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/alloc.h"
#include "machine/console/console.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "tests/unit/headless.h"

namespace {

// BIOS keys (scan code << 8 | character).
const uint16_t ENTER = 0x1C0D, ESC = 0x011B, TAB = 0x0F09, BS = 0x0E08, F1 = 0x3B00,
               RIGHT = 0x4D00, LEFT = 0x4B00, UP = 0x4800, INS = 0x5200, DEL = 0x5300,
               CLEFT = 0x7300, CRIGHT = 0x7400, PGUP = 0x4900;

// The screen and the cursor's shape are kept at every wait for a key.
std::vector<std::vector<uint8_t>> g_shots;
std::vector<std::pair<int, int>> g_shapes;  // cursor scan lines at each wait

void keep() {
    g_shots.push_back(headless::screencells());
    int row, col, start, end;
    bios_getcursor(&row, &col, &start, &end);
    g_shapes.emplace_back(start, end);
}

void script(std::vector<uint16_t> keys) {
    g_shots.clear();
    headless::startscript(std::move(keys), keep);
}

using headless::typed;

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using headless::text;

std::string screentext(int row, int col, int n) {
    return text(headless::screencells(), row, col, n);
}

class Field : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
    }
    void SetUp() override {
        RECT r = {5, 0, 5, 79};
        vs = Vnew(1, 80, &r, nullptr, 0x07);
        ASSERT_GE(vs, 0);
        g_shapes.clear();
    }
    void TearDown() override {
        Vdispose(vs);
        if (buf)
            dfree(buf);
        buf = nullptr;
        Dflush();
        mach_setidlehook(nullptr);
    }
    // Edit a field at column `col` of width `w` starting from `initial` at `pos`.
    int edit(const char* initial, int w, int type, std::vector<uint16_t> keys, int col = 2,
             int decimals = 0, int inslock = 0, int startkey = 0) {
        if (buf)
            dfree(buf);
        buf = nullptr;
        if (initial) {
            buf = static_cast<char*>(dmalloc(strlen(initial) + 1));
            strcpy(buf, initial);
        }
        script(keys);
        return entryx(vs, 0, col, &pos, w, decimals, type, &buf, inslock, startkey, K_CLEFT,
                      K_CRIGHT);
    }
    int vs = -1;
    char* buf = nullptr;
    int pos = 0;
};

// One character typed at one place of one field.
struct KeyCase {
    int type;
    const char* text;
    int pos;
    int width;
    int decimals;
    int insert;
    int key;
    int admitted;
};

TEST(ValidKey, EachTypeAdmitsAndRefusesItsCharacters) {
    const KeyCase cases[] = {
        {'C', "", 0, 10, 0, 1, '?', 1},
        {'C', "", 0, 10, 0, 1, ' ', 1},
        {'A', "", 0, 10, 0, 1, 'q', 1},
        {'A', "", 0, 10, 0, 1, ' ', 1},
        {'A', "", 0, 10, 0, 1, '5', 0},
        {'B', "", 0, 10, 0, 1, '5', 1},
        {'B', "", 0, 10, 0, 1, ' ', 1},
        {'B', "", 0, 10, 0, 1, '-', 0},
        {'T', "", 0, 10, 0, 1, 'Z', 1},
        {'T', "", 0, 10, 0, 1, '7', 1},
        {'T', "", 0, 10, 0, 1, ' ', 0},
        {'I', "", 0, 10, 0, 1, '0', 1},
        {'I', "", 0, 10, 0, 1, 'a', 0},
        {'I', "", 0, 10, 0, 1, '.', 0},
        {'$', "12", 2, 10, 0, 1, '.', 1},
        {'$', "1.2", 3, 10, 0, 1, '.', 0},
        {'$', "1.2", 1, 10, 0, 0, '.', 1},  // over the '.' in overwrite mode
        {'$', "1.2", 1, 10, 0, 1, '.', 0},  // but not inserted before it
        {'N', "    ", 3, 5, 0, 1, '-', 1},
        {'N', "", 0, 1, 0, 1, '-', 0},      // no room for a sign
        {'N', " 1  ", 3, 5, 0, 1, '-', 0},  // a digit left of the cursor
        {'N', "-   ", 1, 5, 0, 1, '-', 0},  // a second '-'
        {'N', "-12", 0, 5, 0, 0, '-', 1},   // over the '-' in overwrite mode
        {'N', "12", 2, 5, 0, 1, '.', 0},    // no decimal places
        {'N', "12", 2, 5, 2, 1, '.', 1},
        {'N', "1.2", 3, 5, 2, 1, '.', 0},   // a second '.'
        {'N', "12", 2, 5, 2, 1, 'x', 0},
        {'D', "12", 2, 8, 0, 1, '/', 1},
        {'D', "12/03", 5, 8, 0, 1, '/', 1},
        {'D', "12/03/", 6, 8, 0, 1, '/', 0},  // a third '/'
        {'D', "12/03/", 2, 8, 0, 0, '/', 1},  // over an existing '/'
        {'D', "", 0, 8, 0, 1, '-', 0},
        {'L', "   ", 0, 3, 0, 1, 't', 1},
        {'L', "   ", 0, 3, 0, 1, 'F', 1},
        {'L', "   ", 0, 3, 0, 1, 'x', 0},
        {'L', "Y  ", 0, 3, 0, 0, 'n', 1},  // the cursor's own character does not count
        {'L', "Y  ", 1, 3, 0, 1, 'n', 0},
        {'Y', " ", 0, 1, 0, 1, 'y', 1},
        {'Y', " ", 0, 1, 0, 1, 'T', 0},
        {'F', "", 0, 8, 0, 1, 'a', 1},
        {'F', "", 0, 8, 0, 1, '~', 1},
        {'F', "", 0, 8, 0, 1, '.', 0},
        {'F', "", 0, 8, 0, 1, '*', 0},
        {'F', "", 0, 8, 0, 1, '\\', 0},
        {'F', "", 0, 8, 0, 1, ':', 0},
        {'F', "", 0, 8, 0, 1, ' ', 0},
        {'E', "", 0, 8, 0, 1, '\\', 1},
        {'E', "", 0, 8, 0, 1, ':', 1},
        {'E', "", 0, 8, 0, 1, '.', 0},
        {'P', "", 0, 8, 0, 1, '.', 1},
        {'P', "", 0, 8, 0, 1, '\\', 1},
        {'P', "", 0, 8, 0, 1, '?', 0},
        {'P', "", 0, 8, 0, 1, '/', 0},
        {'W', "", 0, 8, 0, 1, ' ', 1},
        {'W', "", 0, 8, 0, 1, '\\', 1},
        {'W', "", 0, 8, 0, 1, '*', 1},
        {'W', "", 0, 8, 0, 1, ':', 1},
        {'W', "", 0, 8, 0, 1, ',', 0},
        {'W', "", 0, 8, 0, 1, '|', 0},
        {'S', "", 0, 8, 0, 1, '*', 1},
        {'S', "", 0, 8, 0, 1, '.', 1},
        {'S', "", 0, 8, 0, 1, '\\', 0},
        {'S', "", 0, 8, 0, 1, ' ', 0},
        {'S', "", 0, 8, 0, 1, ':', 0},
        {'S', "", 0, 8, 0, 1, '"', 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(validkey(c.key, c.text, c.pos, c.type, c.width, c.decimals, c.insert), c.admitted)
            << "type " << static_cast<char>(c.type) << " text \"" << c.text << "\" pos " << c.pos
            << " key '" << static_cast<char>(c.key) << "'";
}

TEST(FieldDeath, ImpossibleArgumentsAreFatal) {
    struct Fatal {
        const char* what;
        void (*call)();
        const char* message;
    } const cases[] = {
        {"an unknown field type", [] { validkey('a', "", 0, 'Q', 5, 0, 1); },
         "validkey -- illegal type"},
        {"a field wider than 255", [] {
             int pos = 0;
             char* text = nullptr;
             entryx(-1, 0, 0, &pos, 256, 0, 'C', &text, 0, 0, K_CLEFT, K_CRIGHT);
         }, "entryx - field too wide"},
        {"a text longer than 255", [] {
             static char longtext[300];
             memset(longtext, 'x', 299);
             char* text = longtext;
             int pos = 0;
             entryx(-1, 0, 0, &pos, 10, 0, 'C', &text, 0, 0, K_CLEFT, K_CRIGHT);
         }, "entryx - field too wide"},
    };
    for (const Fatal& f : cases) {
        EXPECT_EXIT(
            {
                mach_start(MACH_HEADLESS);
                Vinit();
                f.call();
            },
            ::testing::ExitedWithCode(1), f.message)
            << f.what;
    }
}

TEST_F(Field, OverwriteReplacesAndMovesOn) {
    pos = 1;
    EXPECT_EQ(edit("ABC", 12, 'C', {INS, 'X', ENTER}), K_ENTER);
    EXPECT_STREQ(buf, "AXC         ");
    EXPECT_EQ(pos, 2);
}

TEST_F(Field, InsertIntoFullFieldDropsTheLastCharacter) {
    pos = 0;
    EXPECT_EQ(edit("ABCD", 4, 'C', {'X', ENTER}), K_ENTER);
    EXPECT_STREQ(buf, "XABC");
    EXPECT_EQ(pos, 1);
}

TEST_F(Field, TypingAtTheLastPositionEndsAsTab) {
    pos = 3;
    EXPECT_EQ(edit("ABC", 4, 'C', {'D'}), K_TAB);
    EXPECT_STREQ(buf, "ABCD");
    EXPECT_EQ(pos, 3);
}

TEST_F(Field, CursorStaysOffTheLastTwoScreenColumns) {
    // The field reaches screen column 79; typing in column 78 ends the field.
    pos = 0;
    EXPECT_EQ(edit(nullptr, 4, 'C', {'a', 'b', 'c'}, 76), K_TAB);
    EXPECT_STREQ(buf, "abc ");
    EXPECT_EQ(pos, 2);
}

TEST_F(Field, EditingKeys) {
    pos = 1;
    // Del at B, Backspace over A, move right twice, type.
    EXPECT_EQ(edit("ABCD", 6, 'C', {DEL, BS, CRIGHT, CRIGHT, 'x', CLEFT, ENTER}), K_ENTER);
    EXPECT_STREQ(buf, "CDx   ");
    EXPECT_EQ(pos, 2);
    // The moving keys stop at the ends of the field.
    pos = 0;
    edit("AB", 3, 'C', {CLEFT, CRIGHT, CRIGHT, CRIGHT, CRIGHT, ENTER});
    EXPECT_EQ(pos, 2);
    // Backspace at 0 changes nothing.
    pos = 0;
    edit("AB", 3, 'C', {BS, ENTER});
    EXPECT_STREQ(buf, "AB ");
}

TEST_F(Field, EndingKeys) {
    const uint16_t enders[] = {ESC, ENTER, TAB, RIGHT, LEFT, UP, PGUP, F1};
    const int codes[] = {K_ESC, K_ENTER, K_TAB, K_RIGHT, K_LEFT, K_UP, K_PGUP, K_F1};
    for (size_t i = 0; i < sizeof enders / sizeof enders[0]; i++) {
        pos = 0;
        EXPECT_EQ(edit("ab", 5, 'C', {enders[i]}), codes[i]) << i;
        EXPECT_STREQ(buf, "ab   ");
    }
    // Ins under the insert lock ends the editing instead of switching modes.
    pos = 0;
    EXPECT_EQ(edit("ab", 5, 'C', {INS}, 2, 0, 1), K_INS);
    // The start key ends the editing at position 0 only; elsewhere it is typed.
    pos = 0;
    EXPECT_EQ(edit("", 5, 'C', {'/'}, 2, 0, 0, '/'), '/');
    pos = 1;
    EXPECT_EQ(edit("a", 5, 'C', {'/', ENTER}, 2, 0, 0, '/'), K_ENTER);
    EXPECT_STREQ(buf, "a/   ");
}

TEST_F(Field, RefusedCharacterIsReportedUntilTheNextKey) {
    pos = 0;
    int bells = mach_belltally();
    EXPECT_EQ(edit("ab", 8, 'S', {'\\', 'x', ENTER}), K_ENTER);
    EXPECT_STREQ(buf, "xab     ");
    EXPECT_EQ(mach_belltally() - bells, 1);
    ASSERT_EQ(g_shots.size(), 3u);
    EXPECT_EQ(text(g_shots[1], 24, 0, 20), " Invalid character. ");
    EXPECT_EQ(text(g_shots[1], 5, 2, 8), "ab      ");  // the field is unchanged
    EXPECT_EQ(text(g_shots[2], 24, 0, 20), std::string(20, ' '));
}

TEST_F(Field, CursorShapeFollowsTheMode) {
    // Insert mode at entry shows the block, Ins switches to the half-height shape, and
    // the next entry is in insert mode again.
    pos = 0;
    edit("ab", 8, 'C', {INS, ENTER});
    edit("ab", 8, 'C', {ENTER});
    ASSERT_EQ(g_shapes.size(), 3u);
    int start = -1, end = -1;
    Chalf(&start, &end);
    EXPECT_EQ(g_shapes[0], std::make_pair(int(CBLOCK_START), int(CBLOCK_END)));
    EXPECT_EQ(g_shapes[1], std::make_pair(start, end));
    EXPECT_EQ(g_shapes[2], std::make_pair(int(CBLOCK_START), int(CBLOCK_END)));
}

class Prompt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
    }
};

TEST_F(Prompt, AnswerIsTrimmed) {
    const char* lines[] = {"Name the file to view.", nullptr};
    char result[70] = "unchanged";
    script(typed("  ab  ") + std::vector<uint16_t>{ENTER});
    EXPECT_EQ(TKprompt(lines, nullptr, 69, 'C', "fview", nullptr, result, 0), 1);
    EXPECT_STREQ(result, "ab");
    script(typed("abcd") + std::vector<uint16_t>{ENTER});
    EXPECT_EQ(TKprompt(lines, nullptr, 69, 'P', "fview", nullptr, result, 0), 1);
    EXPECT_STREQ(result, "abcd");
}

TEST_F(Prompt, EmptyAnswer) {
    const char* lines[] = {"Pattern:", nullptr};
    char result[13] = "keep";
    int bells = mach_belltally();
    // Not allowed: Enter on the empty field sounds a tone and keeps the dialog open.
    script({ENTER, 'x', ENTER});
    EXPECT_EQ(TKprompt(lines, nullptr, 12, 'S', "wild", "", result, 0), 1);
    EXPECT_STREQ(result, "x");
    EXPECT_EQ(mach_belltally() - bells, 1);
    EXPECT_EQ(g_shots.size(), 3u);
    // A default of blanks alone is empty too.
    script({ENTER, ESC});
    EXPECT_EQ(TKprompt(lines, nullptr, 12, 'S', "wild", "   ", result, 0), 0);
    EXPECT_STREQ(result, "x");
    // Allowed: an empty result.
    script({ENTER});
    EXPECT_EQ(TKprompt(lines, "cmd", 60, 'C', "cprompt", nullptr, result, 1), 1);
    EXPECT_STREQ(result, "");
}

TEST_F(Prompt, EscKeepsTheResultBuffer) {
    const char* lines[] = {"Directory:", nullptr};
    char result[70] = "C:\\OLD";
    script(typed("new") + std::vector<uint16_t>{ESC});
    EXPECT_EQ(TKprompt(lines, nullptr, 69, 'P', "chdir", "C:\\", result, 0), 0);
    EXPECT_STREQ(result, "C:\\OLD");
}

TEST_F(Prompt, DefaultAndFullField) {
    const char* lines[] = {"New directory name:", nullptr};
    char result[13];
    int bells = mach_belltally();
    // The cursor starts after the default; filling the last position beeps and editing
    // goes on at the same place (the next character replaces nothing: insert mode drops
    // the overflow).
    script(typed("EFGHI") + std::vector<uint16_t>{ENTER});
    EXPECT_EQ(TKprompt(lines, nullptr, 12, 'F', "subdir", "ABCDEFGH", result, 0), 1);
    EXPECT_STREQ(result, "ABCDEFGHEFGI");
    EXPECT_EQ(mach_belltally() - bells, 2);  // two characters typed at the last position
}

TEST_F(Prompt, Geometry) {
    const char* lines[] = {"Complete this DOS command line, and then press ENTER to run it.",
                           nullptr};
    char result[61];
    script({ESC});
    TKprompt(lines, "EDIT", 60, 'C', "cprompt", "FILE.TXT", result, 1);
    ASSERT_EQ(g_shots.size(), 1u);
    const auto& s = g_shots[0];
    // Inner width max(63 + 2, 60 + 4 + 3) = 67; the frame at row 15, column
    // (79 - 67) / 2 = 6, the interior one cell inside.
    int left = 7, top = 16;
    EXPECT_EQ(s[((top - 1) * 80 + left - 1) * 2], 0xDA);        // single-line corner
    EXPECT_EQ(s[((top - 1) * 80 + left + 67) * 2], 0xBF);
    EXPECT_EQ(s[((top + 7) * 80 + left - 1) * 2], 0xC0);       // 1 + 6 rows
    EXPECT_EQ(text(s, top + 1, left + 1, 63), lines[0]);
    // Label at (67 - 4 - 1 - 60) / 2 = 1, the field after it.
    EXPECT_EQ(text(s, top + 3, left + 1, 14), "EDIT FILE.TXT ");
    EXPECT_EQ(s[((top + 3) * 80 + left + 6) * 2 + 1], curpalette[PAL_TYPING]);
    EXPECT_EQ(text(s, top + 5, left + 1, 33), "Press F1 for help, Esc to cancel.");
    // Nothing is left behind.
    EXPECT_EQ(screentext(top + 1, left + 1, 63), std::string(63, ' '));
}

TEST_F(Prompt, LongLabelStaysInsideTheScreen) {
    const char* lines[] = {"Complete this DOS command line, and then press ENTER to run it.",
                           nullptr};
    char result[61];
    script({ESC});
    TKprompt(lines, "C:\\TOOLS\\EDITOR\\EDIT.EXE", 60, 'C', "cprompt", nullptr, result, 1);
    ASSERT_EQ(g_shots.size(), 1u);
    const auto& s = g_shots[0];
    // 78 columns inside a frame on columns 0 and 79; the label keeps its last 15
    // characters.
    EXPECT_EQ(s[(15 * 80 + 0) * 2], 0xDA);
    EXPECT_EQ(s[(15 * 80 + 79) * 2], 0xBF);
    EXPECT_EQ(text(s, 19, 2, 16), "EDITOR\\EDIT.EXE ");
}

TEST_F(Prompt, RefusalShowsAboveAWindowOnTheBottomRow) {
    // Two explanation lines and a help tag: the frame reaches row 24, where the status
    // line says why the character was refused.
    const char* lines[] = {"File names matching the pattern you enter will be listed.",
                           "Type a filename and extension, using wild-cards (* and ?).", nullptr};
    char result[13];
    script({'\\', 'a', ESC});
    EXPECT_EQ(TKprompt(lines, nullptr, 12, 'S', "wild", nullptr, result, 0), 0);
    ASSERT_EQ(g_shots.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(text(g_shots[0], 24, 9, 1)[0]), 0xC0);  // the frame
    EXPECT_EQ(text(g_shots[1], 24, 0, 20), " Invalid character. ");
    EXPECT_EQ(static_cast<uint8_t>(text(g_shots[2], 24, 9, 1)[0]), 0xC0);
}

TEST_F(Prompt, LongDefaultIsFatal) {
    const char* lines[] = {"x", nullptr};
    char result[5];
    EXPECT_EXIT(TKprompt(lines, nullptr, 4, 'C', nullptr, "toolong", result, 0),
                ::testing::ExitedWithCode(1), "TKprompt - deflt");
}

TEST_F(Prompt, F1WithoutTagDoesNothing) {
    const char* lines[] = {"x", nullptr};
    char result[5];
    script({F1, 'a', ENTER});
    EXPECT_EQ(TKprompt(lines, nullptr, 4, 'C', nullptr, nullptr, result, 0), 1);
    EXPECT_STREQ(result, "a");
    EXPECT_EQ(g_shots.size(), 3u);
}

}  // namespace
