// The screen layer on a real terminal: the fixture program screenfix runs in a
// pseudo-terminal and libvterm reads back every cell it shows, the keys typed in the
// forms of xterm, tmux and the Linux console, and the state the terminal is left in.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace {

e2e::Options fix(const char* mode) {
    e2e::Options o;
    o.argv = {e2e::fixture("screenfix"), mode};
    return o;
}

// Start the fixture and wait for its first screen.
bool ready(Term& t) {
    return t.started() && t.waitForRow(24, "ready") && t.settle(50);
}

// The glyph row of the sample screen (row 1 from column 10) and what it must show.
const unsigned char kGlyphs[] = {
    0x01, 0x03, 0xB0, 0xB1, 0xB2, 0xDB, 0xCD, 0xBA, 0xC9,
    0x18, 0x19, 0x1A, 0x1B, 0x00, 0x20, 0x02, 0x0E, 0x7F, 0xE1, 0xFE,
};

// The attribute row (row 4 from column 10): N 07h, B 0Fh, U 01h, V 09h, R 70h, I 00h,
// K 8Eh, L 87h.
enum { A_N = 10, A_B, A_U, A_V, A_R, A_I, A_K, A_L };

// ---------------------------------------------------------------------------
// The harness itself: what the screen tests rely on.

TEST(Harness, AnswersTheTerminalQueries) {
    // In canonical mode with echo, the pty echoes the answers back onto the screen.
    e2e::Options o;
    o.argv = {"/usr/bin/printf", "ab\\033[6n\\033[c\\033[?u"};
    Term plain(o);
    ASSERT_TRUE(plain.waitExit()) << plain.dump();
    EXPECT_EQ(plain.exitCode(), 0);
    EXPECT_TRUE(plain.waitForRow(0, "ab^[[1;3R^[[?1;2c", 2000)) << plain.dump();
    EXPECT_EQ(plain.rowText(0).find("u"), std::string::npos) << "kitty query answered: " << plain.dump();

    o.kitty = true;
    Term kitty(o);
    ASSERT_TRUE(kitty.waitExit()) << kitty.dump();
    EXPECT_TRUE(kitty.waitForRow(0, "^[[?0u", 2000)) << kitty.dump();
}

TEST(Harness, SeesATerminalLeftChanged) {
    e2e::Options o;
    o.argv = {"/usr/bin/printf", "\\033[?1049h\\033[?25l\\033=\\033[?1h"};
    Term t(o);
    ASSERT_TRUE(t.waitExit());
    e2e::Restore r = t.restored();
    EXPECT_FALSE(r.normalScreen);
    EXPECT_FALSE(r.cursorVisible);
    EXPECT_FALSE(r.keypadNormal);
    EXPECT_FALSE(r.cursorKeysNormal);
    EXPECT_TRUE(r.termiosSame) << r.termiosDiff;

    e2e::Options raw;
    raw.argv = {"stty", "raw", "-echo"};
    Term s(raw);
    ASSERT_TRUE(s.waitExit());
    r = s.restored();
    EXPECT_FALSE(r.termiosSame);
    EXPECT_NE(r.termiosDiff.find("ICANON"), std::string::npos) << r.termiosDiff;
    EXPECT_NE(r.termiosDiff.find("ECHO"), std::string::npos) << r.termiosDiff;

    e2e::Options quiet;
    quiet.argv = {"/bin/true"};
    Term q(quiet);
    ASSERT_TRUE(q.waitExit());
    EXPECT_TRUE(e2e::isRestored(q));
}

TEST(Harness, ReportsHowTheProgramEnded) {
    e2e::Options o;
    o.argv = {"/nonexistent/program"};
    Term t(o);
    ASSERT_TRUE(t.waitExit());
    EXPECT_EQ(t.exitCode(), 127);
    EXPECT_NE(t.stderrText().find("/nonexistent/program"), std::string::npos) << t.stderrText();

    o.argv = {"sleep", "30"};
    Term s(o);
    s.signal(SIGTERM);
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.termSignal(), SIGTERM);
    EXPECT_EQ(s.exitCode(), -1);
}

// ---------------------------------------------------------------------------
// Code page 437

TEST(ScreenE2E, CodePage437ArrivesAsItsGlyphs) {
    Term t(fix("keys"));
    ASSERT_TRUE(ready(t)) << t.dump();

    // The frame of box characters.
    EXPECT_TRUE(e2e::textAt(t, 0, 0, "╔═══"));
    EXPECT_TRUE(e2e::textAt(t, 0, 76, "═══╗"));
    EXPECT_TRUE(e2e::textAt(t, 22, 0, "╚══"));
    EXPECT_TRUE(e2e::textAt(t, 22, 77, "══╝"));
    for (int r = 1; r <= 21; r++) {
        EXPECT_TRUE(e2e::cellIs(t, r, 0, Want().ch(U'║')));
        EXPECT_TRUE(e2e::cellIs(t, r, 79, Want().ch(U'║')));
    }

    // The sample glyphs, 00h and 20h as blanks.
    std::vector<Want> glyphs;
    for (unsigned char c : kGlyphs) glyphs.push_back(Want().cp437(c));
    EXPECT_TRUE(e2e::cellsAt(t, 1, 10, glyphs));
    EXPECT_TRUE(e2e::textAt(t, 1, 10, "☺♥░▒▓█═║╔↑↓→←  ☻♫⌂ß■"));

    // The border with its title in the top edge, and the framed virtual screen.
    EXPECT_TRUE(e2e::textAt(t, 5, 40, "╒══ Border ═══"));
    EXPECT_TRUE(e2e::cellIs(t, 5, 75, Want().ch(U'╕')));
    EXPECT_TRUE(e2e::textAt(t, 15, 40, "╘═"));
    EXPECT_TRUE(e2e::cellIs(t, 15, 75, Want().ch(U'╛')));
    EXPECT_TRUE(e2e::cellIs(t, 11, 40, Want().ch(U'│').fg(11).bg(1)));
    EXPECT_TRUE(e2e::cellIs(t, 5, 44, Want().ch('B').fg(14).bg(1)));
    EXPECT_TRUE(e2e::textAt(t, 6, 43, "┌View────"));
    EXPECT_TRUE(e2e::cellIs(t, 6, 68, Want().ch(U'┐')));
    EXPECT_TRUE(e2e::textAt(t, 7, 43, "│virtual screen          │"));
    EXPECT_TRUE(e2e::textAt(t, 9, 43, "│third row               │"));
    EXPECT_TRUE(e2e::textAt(t, 10, 43, "└───"));
    EXPECT_TRUE(e2e::cellIs(t, 8, 44, Want().ch('s').fg(15).bg(1)));
}

TEST(ScreenE2E, EveryCodePage437ByteShowsItsGlyph) {
    Term t(fix("chart"));
    ASSERT_TRUE(ready(t)) << t.dump();
    std::string bad;
    for (int c = 0; c < 256; c++) {
        e2e::Cell got = t.cell(2 + c / 32, 4 + 2 * (c % 32));
        if (!e2e::sameGlyph(got.ch, e2e::cp437((unsigned char)c))) {
            char buf[80];
            snprintf(buf, sizeof buf, "  %02Xh: U+%04X wanted, got U+%04X\n", c, e2e::cp437((unsigned char)c),
                     got.ch);
            bad += buf;
        }
    }
    EXPECT_TRUE(bad.empty()) << bad << t.dump();
    // Control bytes are glyphs, never controls: the columns between them stay blank.
    for (int r = 2; r < 10; r++)
        for (int c = 5; c < 68; c += 2) EXPECT_TRUE(e2e::cellIs(t, r, c, Want().ch(' '))) << r << "," << c;
}

// ---------------------------------------------------------------------------
// Attributes

TEST(ScreenE2E, AttributesArriveAsThePcColours) {
    Term t(fix("keys"));
    ASSERT_TRUE(ready(t)) << t.dump();
    // PC order on the terminal's 16 colours: PC 1 blue is ANSI 4, PC 4 red ANSI 1,
    // PC 6 brown ANSI 3, the bright ones 8-15.
    static const int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; i++) {
        e2e::Cell c = t.cell(2, 10 + i);
        EXPECT_EQ(c.fg.ansi(), kAnsi[i]) << "foreground " << i << ": " << c.describe();
        EXPECT_EQ(c.bg.ansi(), 0) << "foreground " << i << ": " << c.describe();
        EXPECT_FALSE(c.blink) << c.describe();
    }
    for (int j = 0; j < 8; j++) {
        e2e::Cell c = t.cell(3, 10 + j);
        EXPECT_EQ(c.bg.ansi(), kAnsi[j]) << "background " << j << ": " << c.describe();
        EXPECT_EQ(c.fg.pc(), 15) << c.describe();
    }
    // The blink bit blinks and is not a bright background.
    EXPECT_TRUE(e2e::cellIs(t, 4, A_K, Want().ch('K').fg(14).bg(0).blink()));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_L, Want().ch('L').fg(7).bg(0).blink()));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_N, Want().fg(7).bg(0).blink(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_R, Want().fg(0).bg(7).blink(false)));
}

TEST(ScreenE2E, TrueColourTerminalsGetTheVgaColours) {
    e2e::Options o = fix("keys");
    o.env = {"COLORTERM=truecolor"};
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    for (int i = 0; i < 16; i++) {
        e2e::Cell c = t.cell(2, 10 + i);
        EXPECT_TRUE(c.fg.isVga(i)) << "foreground " << i << ": " << c.describe();
    }
    for (int j = 0; j < 8; j++) {
        e2e::Cell c = t.cell(3, 10 + j);
        EXPECT_TRUE(c.bg.isVga(j)) << "background " << j << ": " << c.describe();
    }
    EXPECT_TRUE(e2e::cellIs(t, 4, A_K, Want().blink()));
}

TEST(ScreenE2E, MonochromeShowsTheMonochromeMeanings) {
    e2e::Options o = fix("keys");
    o.env = {"DOSVIDEO=mono"};
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_TRUE(e2e::cellIs(t, 4, A_N, Want().ch('N').visible().bold(false).underline(false).reverse(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_B, Want().ch('B').visible().bold().underline(false).reverse(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_U, Want().visible().underline().bold(false).reverse(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_V, Want().visible().underline().bold()));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_R, Want().visible().reverse().underline(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_I, Want().visible(false)));
    EXPECT_TRUE(e2e::cellIs(t, 4, A_K, Want().visible().blink()));
    // Foregrounds 0-15 on black: 00h and 08h invisible, 01h and 09h underlined, 09h-0Fh
    // bold.
    for (int i = 0; i < 16; i++) {
        Want w = Want().visible(false);  // 00h and 08h show nothing
        if (i != 0 && i != 8) w = Want().visible().underline(i == 1 || i == 9).bold(i > 8).reverse(false);
        EXPECT_TRUE(e2e::cellIs(t, 2, 10 + i, w)) << "attribute " << i;
    }
    // No colour at all: every cell that shows is grey on grey.
    for (int r = 1; r <= 15; r++)
        for (int c = 0; c < 80; c++) {
            e2e::Cell x = t.cell(r, c);
            if (!x.visible()) continue;
            const e2e::Colour& f = x.shownFg();
            const e2e::Colour& b = x.shownBg();
            EXPECT_TRUE(f.r == f.g && f.g == f.b && b.r == b.g && b.g == b.b)
                << r << "," << c << ": " << x.describe();
        }
}

// ---------------------------------------------------------------------------
// Keys

struct KeyCase {
    const char* name;
    bool isChar;     // a character key (c) or a named key (k)
    Key k;
    char c;
    int mods;
    int code;        // the key code Kget returns
};

KeyCase K(const char* name, Key k, int mods, int code) { return {name, false, k, 0, mods, code}; }
KeyCase C(const char* name, char c, int mods, int code) { return {name, true, Key::Esc, c, mods, code}; }

// The keys the fixture has counted so far (row 23: "count N: c1 c2 ...").
int shownCount(const Term& t) {
    std::string s = t.rowText(23);
    return s.rfind("count ", 0) == 0 ? atoi(s.c_str() + 6) : 0;
}

// Type the bytes and return the key codes they gave (none when nothing came within
// the timeout). The last codes shown are read from row 23.
std::vector<int> press(Term& t, const std::string& bytes, int timeoutMs = 3000) {
    int before = shownCount(t);
    t.send(bytes);
    if (!t.waitFor([&] { return shownCount(t) > before; }, timeoutMs)) return {};
    t.settle(30);  // a second code from the same bytes comes at once
    int n = shownCount(t) - before;
    std::vector<int> all;
    std::string s = t.rowText(23);
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
        std::istringstream in(s.substr(colon + 1));
        for (int v; in >> v;) all.push_back(v);
    }
    if (n > (int)all.size()) n = (int)all.size();
    return std::vector<int>(all.end() - n, all.end());
}

std::vector<int> one(int code) { return {code}; }

std::string printable(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c == 0x1b) o += "ESC ";
        else if (c < 0x20 || c == 0x7f) o += "^" + std::string(1, (char)(c ^ 0x40)) + " ";
        else o += (char)c;
    }
    return o;
}

class KeysE2E : public ::testing::TestWithParam<const char*> {};

TEST_P(KeysE2E, TerminalKeysArriveAsTheirKeyCodes) {
    e2e::Options o = fix("keys");
    o.term = GetParam();
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    // The machine asks for the application keypad, so the grey keys are told apart.
    ASSERT_TRUE(t.keypadApp()) << t.dump();

    // Each key in the form of the session's terminal (harness.cpp): in xterm F1 is
    // SS3 P and keypad + SS3 k; tmux and screen send CSI 1~ and 4~ for Home and End; the
    // Linux console sends CSI [ A for F1, SS3 l and SS3 S for keypad + and - (SS3 S is
    // F4 in xterm), CSI 23~ for Shift+F1 and Esc Tab for Shift+Tab.
    const KeyCase cases[] = {
        K("F1", Key::F1, e2e::NONE, 331),
        K("Up", Key::Up, e2e::NONE, 301),
        K("Down", Key::Down, e2e::NONE, 302),
        K("Right", Key::Right, e2e::NONE, 303),
        K("Left", Key::Left, e2e::NONE, 304),
        K("Home", Key::Home, e2e::NONE, 309),
        K("End", Key::End, e2e::NONE, 310),
        K("PgUp", Key::PgUp, e2e::NONE, 305),
        K("PgDn", Key::PgDn, e2e::NONE, 306),
        K("Ins", Key::Ins, e2e::NONE, 312),
        K("Del", Key::Del, e2e::NONE, 127),
        K("F5", Key::F5, e2e::NONE, 335),
        K("F10", Key::F10, e2e::NONE, 340),
        K("keypad +", Key::KpPlus, e2e::NONE, 326),
        K("keypad -", Key::KpMinus, e2e::NONE, 325),
        K("lone Esc", Key::Esc, e2e::NONE, 27),
        K("Enter", Key::Enter, e2e::NONE, 13),
        K("Tab", Key::Tab, e2e::NONE, 9),
        K("Shift+Tab", Key::Tab, e2e::SHIFT, 315),
        K("Backspace", Key::Backspace, e2e::NONE, 8),
        K("Shift+F1", Key::F1, e2e::SHIFT, 341),
        K("Shift+F10", Key::F10, e2e::SHIFT, 350),
        K("Ctrl+F1", Key::F1, e2e::CTRL, 351),
        K("Alt+F1", Key::F1, e2e::ALT, 361),
        K("Ctrl+Left", Key::Left, e2e::CTRL, 313),
        K("Ctrl+Right", Key::Right, e2e::CTRL, 314),
        K("Ctrl+Home", Key::Home, e2e::CTRL, 307),
        K("Ctrl+End", Key::End, e2e::CTRL, 308),
        C("Alt+M", 'm', e2e::ALT, 383),
        C("Alt+A", 'a', e2e::ALT, 371),
        C("Alt+Z", 'z', e2e::ALT, 396),
        C("Alt+= (grey +)", '=', e2e::ALT, 326),
        C("Alt+- (grey -)", '-', e2e::ALT, 325),
        C("a", 'a', e2e::NONE, 97),
        C("Ctrl+A", 'a', e2e::CTRL, 1),
        C("Ctrl+C", 'c', e2e::CTRL, 3),
    };
    for (const KeyCase& kc : cases) {
        std::string bytes = kc.isChar ? e2e::charBytes(e2e::flavourOf(o.term), kc.c, kc.mods, 0)
                                      : t.keyBytesFor(kc.k, kc.mods);
        if (bytes.empty()) continue;  // this terminal cannot send that key
        EXPECT_EQ(press(t, bytes), one(kc.code)) << kc.name << " sent as " << printable(bytes) << "\n"
                                                 << t.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysE2E,
                         ::testing::Values("xterm-256color", "screen", "tmux-256color", "linux"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(ScreenE2E, KeysWithoutACodeAreDropped) {
    Term t(fix("keys"));
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_EQ(press(t, "a"), one('a')) << t.dump();
    // No such key, Ctrl+PgUp and F11 (no code on the PC), keypad * (no code in the
    // shell), then x: only the x arrives.
    std::string unknown = "\x1b[99~" + t.keyBytesFor(Key::PgUp, e2e::CTRL) + t.keyBytesFor(Key::F11) +
                          t.keyBytesFor(Key::KpStar);
    EXPECT_EQ(press(t, unknown + "x"), one('x')) << printable(unknown) << "\n" << t.dump();
    EXPECT_FALSE(t.contains("99~")) << t.dump();
    // The keyboard layer refuses keypad * with a beep: the terminal's bell.
    int bells = t.bells();
    EXPECT_EQ(press(t, t.keyBytesFor(Key::KpStar) + "y"), one('y')) << t.dump();
    EXPECT_GT(t.bells(), bells);
}

TEST(ScreenE2E, KittyKeyboardWhereTheTerminalOffersIt) {
    e2e::Options o = fix("keys");
    o.kitty = true;
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return (t.kittyFlags() & 1) != 0; }, 3000))
        << "the machine did not turn on the kitty keyboard protocol\n" << t.dump();
    struct {
        Key k;
        char c;
        int mods;
        int code;
    } cases[] = {
        {Key::KpPlus, 0, e2e::NONE, 326},
        {Key::KpMinus, 0, e2e::NONE, 325},
        {Key::Esc, 0, e2e::NONE, 27},
        {Key::Esc, 'm', e2e::ALT, 383},
        {Key::F1, 0, e2e::NONE, 331},
    };
    for (const auto& kc : cases) {
        std::string bytes = kc.c ? e2e::charBytes(e2e::Flavour::Xterm, kc.c, kc.mods, t.kittyFlags())
                                 : t.keyBytesFor(kc.k, kc.mods);
        EXPECT_EQ(press(t, bytes), one(kc.code)) << printable(bytes) << "\n" << t.dump();
    }
    t.send(t.keyBytesFor(Key::Esc));
    t.send(t.keyBytesFor(Key::Esc));
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_TRUE(e2e::isRestored(t));
}

// ---------------------------------------------------------------------------
// Terminal size

TEST(ScreenE2E, LargerTerminalShowsTheScreenTopLeft) {
    e2e::Options o = fix("keys");
    o.rows = 30;
    o.cols = 100;
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 0, 0, "╔═"));
    EXPECT_TRUE(e2e::cellIs(t, 0, 79, Want().ch(U'╗')));
    EXPECT_TRUE(e2e::textAt(t, 22, 0, "╚═"));
    EXPECT_TRUE(e2e::textAt(t, 24, 0, "ready"));
    for (int r = 0; r < 30; r++)
        for (int c = (r < 25 ? 80 : 0); c < 100; c++)
            ASSERT_TRUE(e2e::cellIs(t, r, c, Want().ch(' '))) << "outside the 80 x 25 screen";
}

TEST(ScreenE2E, SmallerTerminalSaysSoAndRecoversOnResize) {
    e2e::Options o = fix("keys");
    o.rows = 20;
    o.cols = 60;
    Term t(o);
    ASSERT_TRUE(t.waitFor([&] { return t.contains("80") && t.contains("25"); })) << t.dump();
    t.settle(50);
    EXPECT_FALSE(t.contains("╔")) << t.dump();
    EXPECT_FALSE(t.contains("ready")) << t.dump();

    t.resize(25, 80);
    ASSERT_TRUE(t.waitForRow(24, "ready")) << t.dump();
    t.settle(50);
    EXPECT_TRUE(e2e::textAt(t, 0, 0, "╔══"));
    EXPECT_TRUE(e2e::textAt(t, 1, 10, "☺♥░▒▓█"));
    EXPECT_TRUE(e2e::textAt(t, 7, 43, "│virtual screen"));
    EXPECT_FALSE(t.contains("80 ×")) << t.dump();
    // Still reading keys.
    EXPECT_EQ(press(t, t.keyBytesFor(Key::F1)), one(331)) << t.dump();

    // Shrinking again shows the message again; growing redraws.
    t.resize(24, 80);
    EXPECT_TRUE(t.waitFor([&] { return !t.contains("╔"); })) << t.dump();
    t.resize(25, 80);
    EXPECT_TRUE(t.waitForRow(24, "key 331")) << t.dump();
    EXPECT_TRUE(e2e::textAt(t, 22, 0, "╚══"));
}

// ---------------------------------------------------------------------------
// The terminal's answers to the machine's queries, whenever they come

// The fixture with the execfix program on drive F:, its state in a directory of its own.
e2e::Options child(const std::vector<std::string>& args) {
    e2e::Options o;
    o.argv = {e2e::fixture("screenfix"), "child", "F:\\EXECFIX.EXE"};
    for (const std::string& a : args) o.argv.push_back(a);
    o.env = {std::string("DOSDRIVES=F=") + BUILD_DIR + "/fixtures"};
    return o;
}

TEST(ScreenE2E, LateAnswerIsNeverAKey) {
    e2e::Options o = fix("keys");
    o.holdAnswers = true;
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.heldAnswers().find('c') != std::string::npos; }))
        << "the machine asks for the device attributes\n" << t.dump();
    // The answer in two pieces, the second long after the Esc wait: the first piece is
    // held, not taken for Esc and keys, and the whole answer gives no key.
    size_t cut = t.heldAnswers().find(';');
    ASSERT_NE(cut, std::string::npos) << printable(t.heldAnswers());
    t.releaseAnswers(cut + 1);
    t.settle(100);
    t.releaseAnswers();
    EXPECT_EQ(press(t, "x"), one('x')) << t.dump();
    EXPECT_EQ(shownCount(t), 1) << t.dump();
}

TEST(ScreenE2E, AnswerThatComesWhileAChildRunsIsKeptFromIt) {
    e2e::Options o = child({"read"});
    o.holdAnswers = true;
    Term t(o);
    ASSERT_TRUE(t.waitForText("ready>")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.heldAnswers().find('c') != std::string::npos; })) << t.dump();
    // The child reads a line in its terminal's cooked mode, which would echo the answer
    // (^[[?1;2c) and hand it over with the line. It comes cut in two around what is
    // typed.
    size_t cut = t.heldAnswers().find(';');
    t.send("hel");
    t.releaseAnswers(cut);
    t.settle(60);
    t.releaseAnswers();
    t.send("lo\r");
    ASSERT_TRUE(t.waitForRow(24, "ready ran 0 0000")) << t.dump();
    EXPECT_TRUE(t.contains("ready>hello")) << t.dump();
    EXPECT_TRUE(t.contains("got:hello")) << t.dump();
    EXPECT_FALSE(t.contains("^[")) << t.dump();
    EXPECT_FALSE(t.contains("2c")) << t.dump();
    // Nor does any of it reach the shell's keys afterwards.
    EXPECT_EQ(press(t, "x"), one('x')) << t.dump();
    EXPECT_EQ(shownCount(t), 1) << t.dump();
}

TEST(ScreenE2E, ResizeWhileAChildRunsRedrawsAtOnce) {
    Term t(child({"read"}));
    ASSERT_TRUE(t.waitForText("ready>")) << t.dump();
    t.resize(20, 60);
    ASSERT_TRUE(t.waitFor([&] { return t.contains("80 × 25"); })) << t.dump();
    // Back to full size: the program's screen comes back without a key being typed.
    t.resize(25, 80);
    ASSERT_TRUE(t.waitForText("ready>")) << t.dump();
    EXPECT_FALSE(t.contains("80 ×")) << t.dump();
    t.send("abc\r");
    ASSERT_TRUE(t.waitForRow(24, "ready ran 0 0000")) << t.dump();
    EXPECT_TRUE(t.contains("got:abc")) << t.dump();
}

// ---------------------------------------------------------------------------
// The terminal given back

TEST(ScreenE2E, TerminalRestoredAfterANormalEnd) {
    Term t(fix("keys"));
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(t.altScreen()) << "the machine draws on the alternate screen";
    ASSERT_EQ(press(t, t.keyBytesFor(Key::Esc)), one(27)) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_TRUE(e2e::isRestored(t));
    EXPECT_EQ(t.stderrText(), "");
}

TEST(ScreenE2E, TerminalRestoredAfterAFatalError) {
    Term t(fix("fatal"));
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 1);
    EXPECT_EQ(t.stderrText(), "ERROR: fixture fatal\n");
    EXPECT_TRUE(e2e::isRestored(t));
}

TEST(ScreenE2E, TerminalRestoredAfterSigterm) {
    Term t(fix("wait"));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.signal(SIGTERM);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_TRUE(t.termSignal() == SIGTERM || t.exitCode() == 128 + SIGTERM)
        << "exit " << t.exitCode() << " signal " << t.termSignal();
    EXPECT_TRUE(e2e::isRestored(t));
}

TEST(ScreenE2E, TerminalRestoredAfterTheOtherEndingSignals) {
    // A hang-up, and the faults (sent from outside, as the kernel would raise them).
    for (int sig : {SIGHUP, SIGSEGV, SIGABRT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        Term t(fix("wait"));
        ASSERT_TRUE(ready(t)) << t.dump();
        t.signal(sig);
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.termSignal(), sig) << "exit " << t.exitCode();
        EXPECT_TRUE(e2e::isRestored(t));
    }
}

}  // namespace
