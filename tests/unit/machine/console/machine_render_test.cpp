// The terminal renderer, checked through a terminal emulator (libvterm): what it
// sends must leave the terminal showing video memory, with few bytes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "machine/console/cp437.h"
#include "machine/console/render.h"

namespace {

// Checks the renderer by playing its output into an emulated terminal and reading the cells back.
// Screen holds an 80 by 25 page of video memory with its cursor, render() asks a Renderer for one
// update, Term interprets the bytes, and expect_shows() compares the two. A Renderer remembers
// what it has sent and later sends only differences, so a Term must be fed each update of its
// Renderer, in order. Tests about exact sequences or sizes look at the bytes instead.
class Term {
public:
    explicit Term(int rows = 25, int cols = 80, bool autowrap = false) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        // Most tests run with automatic wrap off. With it on, a glyph in the last column leaves a
        // wrap pending, which changes where the next glyph lands.
        if (!autowrap)
            feed("\x1b[?7l");
    }
    // The screen belongs to the VTerm and is freed with it, so screen_ needs no release of its
    // own.
    ~Term() { vterm_free(vt_); }
    void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
    VTermScreenCell cell(int r, int c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        return cell;
    }
    uint32_t glyph(int r, int c) {
        uint32_t g = cell(r, c).chars[0];
        // A cell that was erased and never written holds 0; reading it as a blank makes it equal
        // to a space that was sent.
        return g ? g : ' ';
    }
    VTermPos cursor() {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

int index_of(const VTermColor& c) {
    // Defaults are told apart before the kind of colour is looked at, so a cell left in the
    // terminal's default colours gives -1 and can't pass for black or light grey that was really
    // sent. An RGB colour gives -2.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
}

// Each cell is a character byte followed by its attribute byte, at offset 2 * (row * 80 + column):
// row 12, column 40 starts at byte 2000. The defaults are a blank page in mode 3 with an underline
// cursor on the bottom row.
struct Screen {
    uint8_t v[4000];
    int row = 24, col = 0, start = 6, end = 7, mode = 3;
    bool shown = true;
    Screen() { clear(' ', 0x07); }
    void clear(uint8_t ch, uint8_t at) {
        for (int i = 0; i < 2000; ++i) {
            v[2 * i] = ch;
            v[2 * i + 1] = at;
        }
    }
    void put(int r, int c, uint8_t ch, uint8_t at) {
        v[2 * (r * 80 + c)] = ch;
        v[2 * (r * 80 + c) + 1] = at;
    }
    // The cursor is passed on without clamping, so a test can place it off the page.
    RenderInput in() const { return RenderInput{v, row, col, start, end, shown, mode}; }
};

std::string render(Renderer& r, const Screen& s) {
    // A new string for each call, so the result is exactly one update, and an empty result means
    // that nothing needed sending.
    std::string out;
    r.render(s.in(), out);
    return out;
}

// Every cell of the terminal shows the glyph of video memory (colour modes).
void expect_shows(Term& t, const Screen& s, const char* what) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            uint8_t ch = s.v[2 * (r * 80 + c)], at = s.v[2 * (r * 80 + c) + 1];
            VTermScreenCell cell = t.cell(r, c);
            uint32_t want = cp437_to_unicode(ch);
            // ASSERT leaves only this function, at the first wrong cell, which spares up to 2000
            // repeats of one fault; the calling test goes on.
            ASSERT_EQ(t.glyph(r, c), want) << what << " at " << r << "," << c;
            // PC colours have blue in bit 0 and red in bit 2, terminal colours the other way
            // round, so 1 becomes 4 and 3 becomes 6. Attribute 1Eh is thus foreground 8 + 3 = 11
            // on background 4.
            static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            int fg = (at & 8 ? 8 : 0) + ansi[at & 7];
            ASSERT_EQ(index_of(cell.fg), fg) << what << " at " << r << "," << c;
            // Only three bits choose the background; bit 7 is blink, checked below.
            ASSERT_EQ(index_of(cell.bg), ansi[(at >> 4) & 7]) << what << " at " << r << "," << c;
            ASSERT_EQ(cell.attrs.blink, (at & 0x80) ? 1u : 0u) << what;
        }
}

TEST(MachineRender, GlyphsOfCodePage437) {
    const struct {
        uint8_t ch;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "\u263A"}, {0x03, "\u2665"}, {0x18, "\u2191"}, {0x1A, "\u2192"},
        {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC9, "\u2554"},
        {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {'A', "A"},
    };
    for (const auto& k : cases) {
        // A new Renderer has sent nothing yet, so its first update clears the screen and draws the
        // page from the top left cell, which the search below relies on.
        Renderer r;
        Screen s;
        s.put(0, 0, k.ch, 0x07);
        std::string out = render(r, s);
        // The first cell's glyph follows the first SGR after the clear.
        size_t m = out.find('m', out.find("\x1b[2J") + 4);
        ASSERT_NE(m, std::string::npos);
        EXPECT_EQ(out.substr(m + 1, std::strlen(k.utf8)), k.utf8) << int(k.ch);
        // And back: the nearest code page byte of the glyph is the byte (00h is a blank).
        uint32_t cp = cp437_to_unicode(k.ch);
        EXPECT_EQ(cp437_from_unicode(cp), k.ch == 0 ? 0x20 : k.ch);
    }
}

// Characters without a byte of their own fall back to a similar one: a heavy line to the light
// C4h, a rounded corner to DAh, beta to the sharp s at E1h. The result is -1 where nothing is
// close, which is why ch is an int.
TEST(MachineRender, NearestCodePageForOtherCharacters) {
    const struct {
        uint32_t cp;
        int ch;
    } cases[] = {
        {0x2501, 0xC4}, {0x256D, 0xDA}, {0x201C, '"'}, {0x00C0, 'A'}, {0x03B2, 0xE1},
        {0x4E2D, -1},   {0x1F600, -1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(cp437_from_unicode(k.cp), k.ch) << std::hex << k.cp;
}

TEST(MachineRender, ColoursInPcOrder) {
    // PC colour -> the terminal colour index it must show as.
    const int want[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    Renderer r;
    Screen s;
    // All 256 attributes fill the page from the top: 9Eh (158) lands at row 1, column 78, and must
    // show as colour 11 on 4, blinking.
    for (int a = 0; a < 256; ++a)
        s.put(a / 80, a % 80, 'x', static_cast<uint8_t>(a));
    Term t;
    t.feed(render(r, s));
    for (int a = 0; a < 256; ++a) {
        VTermScreenCell c = t.cell(a / 80, a % 80);
        EXPECT_EQ(index_of(c.fg), want[a & 15]) << "attribute " << a;
        EXPECT_EQ(index_of(c.bg), want[(a >> 4) & 7]) << "attribute " << a;
        EXPECT_EQ(c.attrs.blink, a & 0x80 ? 1u : 0u) << "attribute " << a;
        // Bright colours must come as indexes 8 to 15, not as bold, which a terminal may show as a
        // heavier font.
        EXPECT_EQ(c.attrs.bold, 0u);
    }
}

TEST(MachineRender, TrueColourUsesVgaValues) {
    Renderer r;
    r.set_truecolor(true);
    Screen s;
    // Foreground 6 is 170, 85, 0 because brown has half the green of a plain dark yellow;
    // background 1 is 0, 0, 170.
    s.put(0, 0, 'x', 0x16);  // brown on blue
    std::string out = render(r, s);
    EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(out.find("48;2;0;0;170"), std::string::npos);
}

// In mode 7 an attribute is not a pair of colours: 00h, 08h, 80h and 88h are invisible, 01h and
// 09h underline, and 70h and its variants reverse. Others show as normal text, so 42h looks like
// 07h, and 1Fh is only bold because its low bits are 7, not 1.
TEST(MachineRender, MonochromeMeanings) {
    const struct {
        uint8_t attr;
        bool visible, underline, bold, reverse, blink;
    } cases[] = {
        {0x00, false, false, false, false, false}, {0x08, false, false, false, false, false},
        {0x80, false, false, false, false, false}, {0x88, false, false, false, false, false},
        {0x07, true, false, false, false, false},  {0x0F, true, false, true, false, false},
        {0x70, true, false, false, true, false},   {0xF0, true, false, false, true, true},
        {0x78, true, false, true, true, false},    {0x01, true, true, false, false, false},
        {0x09, true, true, true, false, false},    {0x87, true, false, false, false, true},
        {0x1F, true, false, true, false, false},   {0x42, true, false, false, false, false},
    };
    Renderer r;
    Screen s;
    s.mode = 7;
    for (size_t i = 0; i < std::size(cases); ++i)
        s.put(0, static_cast<int>(i), 'M', cases[i].attr);
    Term t;
    t.feed(render(r, s));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& k = cases[i];
        VTermScreenCell c = t.cell(0, static_cast<int>(i));
        EXPECT_EQ(t.glyph(0, static_cast<int>(i)), k.visible ? 'M' : ' ') << int(k.attr);
        EXPECT_EQ(c.attrs.underline != 0, k.underline) << int(k.attr);
        EXPECT_EQ(c.attrs.bold != 0, k.bold) << int(k.attr);
        EXPECT_EQ(c.attrs.reverse != 0, k.reverse) << int(k.attr);
        EXPECT_EQ(c.attrs.blink != 0, k.blink) << int(k.attr);
        // Reversed cells are checked too: they keep colours 7 on 0, and the swap is in the reverse
        // attribute.
        if (k.visible && !k.bold) {
            EXPECT_EQ(index_of(c.fg), 7) << int(k.attr);  // light grey on black
            EXPECT_EQ(index_of(c.bg), 0) << int(k.attr);
        }
    }
}

TEST(MachineRender, OnlyChangesAreSent) {
    Renderer r;
    Screen s;
    // A hidden cursor keeps cursor motions out of the byte counts below.
    s.shown = false;
    for (int i = 0; i < 2000; ++i)
        s.put(i / 80, i % 80, static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(0x17 + i / 400));
    Term t;
    t.feed(render(r, s));
    EXPECT_EQ(render(r, s), "");  // nothing changed: nothing sent
    s.put(12, 40, 'Q', s.v[2 * (12 * 80 + 40) + 1]);
    std::string one = render(r, s);
    // One changed cell needs a position such as "\x1b[13;41H", perhaps its colours, and the glyph;
    // a redrawn row would go far over this limit.
    EXPECT_LT(one.size(), 20u) << one;
    t.feed(one);
    expect_shows(t, s, "one cell");
    // The cursor shown: a move of it alone is a short cursor motion.
    s.shown = true;
    t.feed(render(r, s));
    s.col = 1;
    std::string mv = render(r, s);
    EXPECT_LE(mv.size(), 8u);
    t.feed(mv);
    EXPECT_EQ(t.cursor().row, 24);
    EXPECT_EQ(t.cursor().col, 1);
}

// Random edits, runs and whole-row changes: after each update the terminal shows
// exactly video memory and the cursor stands where the BIOS says.
TEST(MachineRender, DiffKeepsTheTerminalExact) {
    for (bool autowrap : {false, true}) {
        // A fixed seed makes a failure repeat with the same edits.
        std::mt19937 rng(7);
        Renderer r;
        Screen s;
        Term t(25, 80, autowrap);
        t.feed(render(r, s));
        for (int step = 0; step < 300; ++step) {
            int kind = static_cast<int>(rng() % 3);
            // One cell, a run of 0 to 39, or 160 cells, which is two full rows. Runs cross row
            // ends and are cut at the end of the page, so the last column and the bottom right
            // cell get written as well.
            int n = kind == 0 ? 1 : kind == 1 ? static_cast<int>(rng() % 40) : 160;
            int at = static_cast<int>(rng() % 2000);
            for (int i = 0; i < n && at + i < 2000; ++i)
                s.put((at + i) / 80, (at + i) % 80, static_cast<uint8_t>(rng() % 256),
                      static_cast<uint8_t>(rng() % 256));
            s.row = static_cast<int>(rng() % 25);
            s.col = static_cast<int>(rng() % 80);
            s.shown = rng() % 4 != 0;
            t.feed(render(r, s));
            expect_shows(t, s, autowrap ? "autowrap" : "no autowrap");
            // Where a hidden cursor stands doesn't matter, so it is only compared while shown.
            if (s.shown) {
                ASSERT_EQ(t.cursor().row, s.row);
                ASSERT_EQ(t.cursor().col, s.col);
            }
        }
    }
}

// The pacer sends updates from its own thread while the program goes on writing video
// memory: whatever an update catches, the next one leaves the terminal exact (a cell
// sent as one thing and remembered as another would stay wrong for good).
TEST(MachineRender, UpdatesSentWhileTheProgramWritesEndExact) {
    // One Renderer and one Term serve all the rounds, so a cell wrongly remembered in one round
    // would still be wrong in the next.
    Renderer r;
    Screen s;
    Term t;
    t.feed(render(r, s));
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> lines{0};
        std::thread program([&] {
            std::mt19937 rng(static_cast<unsigned>(round));
            for (; !stop.load(std::memory_order_relaxed); ++lines) {
                // Scroll the page up by a row and write a new bottom row, as a program
                // printing lines does.
                volatile uint8_t* v = s.v;
                for (int i = 0; i < 24 * 160; ++i)
                    v[i] = v[i + 160];
                uint8_t ch = static_cast<uint8_t>('A' + rng() % 26);
                for (int i = 24 * 160; i < 4000; i += 2) {
                    v[i] = rng() % 3 ? ch : ' ';
                    v[i + 1] = 0x07;
                }
            }
        });
        // Waits for one full pass of the writer, so that the updates below really run beside it.
        while (lines < 1)
            std::this_thread::yield();
        // Nothing is compared here, as an update may catch a page that is half scrolled.
        for (int i = 0; i < 200; ++i)
            t.feed(render(r, s));
        stop = true;
        // The writer must have ended before the last update: only then does the page stand still
        // and can be compared with the terminal.
        program.join();
        t.feed(render(r, s));
        expect_shows(t, s, "after a program's writes");
    }
}

// Style 1 is a blinking block, 3 a blinking underline and 0 a hidden cursor. The start line
// decides between the first two: 4 and up is an underline in mode 3, 7 and up in mode 7. Bit 5 of
// the start line hides the cursor, as in 26h, and so does a start below the end line, as in 7-6.
TEST(MachineRender, CursorShapes) {
    const struct {
        int start, end, mode, style;
    } cases[] = {
        {6, 7, 3, 3},   {0, 7, 3, 1},   {0, 14, 3, 1}, {4, 7, 3, 3},  {3, 7, 3, 1},
        {11, 12, 7, 3}, {7, 13, 7, 3},  {0, 14, 7, 1}, {6, 13, 7, 1}, {32, 0, 3, 0},
        {0x26, 7, 3, 0}, {7, 6, 3, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(render_cursor_style(k.start, k.end, k.mode), k.style)
            << k.start << "-" << k.end << " mode " << k.mode;
    Renderer r;
    Screen s;
    std::string out = render(r, s);
    EXPECT_NE(out.find("\x1b[3 q"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    s.start = 0;
    s.end = 14;
    EXPECT_EQ(render(r, s), "\x1b[1 q");
    s.start = 32;
    EXPECT_EQ(render(r, s), "\x1b[?25l");
    EXPECT_EQ(render(r, s), "");
    // A cursor moved off the page is hidden too.
    s.start = 0;
    s.row = 25;
    // The cursor is already hidden by then, so the new reason to hide it sends nothing.
    EXPECT_EQ(render(r, s), "");
    s.row = 3;
    // The position goes out before the cursor is shown, so it never flashes at the old place. Row
    // 3 is 4 in the terminal's count from 1, and the left-out column means 1. The block shape was
    // sent before and is not repeated.
    EXPECT_EQ(render(r, s), "\x1b[4H\x1b[?25h");
}

TEST(MachineRender, SmallTerminalSaysSoAndRedrawsWhenItGrows) {
    Renderer r;
    // Columns come first here, whereas Term takes rows first.
    r.set_size(60, 20);
    Screen s;
    s.put(0, 0, 'Z', 0x1E);
    std::string out = render(r, s);
    Term small(20, 60);
    small.feed(out);
    std::string text;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 60; ++c) {
            uint32_t g = small.glyph(row, c);
            // Characters outside ASCII become '#', so the sign between the two numbers is found as
            // '#' in the texts below.
            text += g < 0x80 ? static_cast<char>(g) : '#';
        }
    EXPECT_NE(text.find("This program needs a terminal of at least 80 # 25"), std::string::npos) << text;
    EXPECT_NE(text.find("(now 60 # 20)"), std::string::npos) << text;
    EXPECT_EQ(render(r, s), "");  // said once
    r.set_size(100, 30);
    Term big(30, 100);
    // This terminal starts empty, so the page shows only if growing brings a full redraw and not
    // just differences.
    big.feed(render(r, s));
    expect_shows(big, s, "after growing");
    EXPECT_EQ(big.glyph(0, 80), ' ');
}

TEST(MachineRender, ModeChangeRedrawsInItsMeaning) {
    Renderer r;
    Screen s;
    s.put(0, 0, 'U', 0x01);
    Term t;
    t.feed(render(r, s));
    EXPECT_EQ(index_of(t.cell(0, 0).fg), 4);  // blue in colour
    // Neither the character nor the attribute changes, so comparing video memory alone would find
    // nothing to send; the new mode has to force the redraw.
    s.mode = 7;
    t.feed(render(r, s));
    EXPECT_EQ(t.cell(0, 0).attrs.underline, 1u);  // underlined in mode 7
}

}  // namespace

// Bit 7 as a bright background (10h AX=1003h BL=0): the background's bright colour and
// no blink; blink again once it is asked back, every cell drawn again in its meaning.
TEST(MachineRender, BrightBackgroundsInPlaceOfBlink) {
    const int want[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    Renderer r;
    Screen s;
    for (int a = 0x80; a < 0x100; ++a)
        s.put((a - 0x80) / 80, (a - 0x80) % 80, 'x', static_cast<uint8_t>(a));
    Term t;
    RenderInput in = s.in();
    in.brightbg = true;
    std::string out;
    r.render(in, out);
    t.feed(out);
    for (int a = 0x80; a < 0x100; ++a) {
        VTermScreenCell c = t.cell((a - 0x80) / 80, (a - 0x80) % 80);
        EXPECT_EQ(index_of(c.bg), want[(a >> 4) & 15]) << "attribute " << a;
        EXPECT_EQ(c.attrs.blink, 0u) << "attribute " << a;
    }
    t.feed(render(r, s));
    EXPECT_EQ(t.cell(0, 0).attrs.blink, 1u);
    EXPECT_EQ(index_of(t.cell(0, 0).bg), 0);
}

// A program's palette in 24-bit colour: the colours it made, and the VGA's again after.
TEST(MachineRender, PaletteColoursInTrueColour) {
    Renderer r;
    r.set_truecolor(true);
    Screen s;
    s.put(0, 0, 'x', 0x16);
    render(r, s);
    uint8_t pal[16][3] = {};
    pal[1][0] = 255;   // blue made red
    pal[6][1] = 255;   // brown made green
    r.set_palette(pal);
    std::string out = render(r, s);
    EXPECT_NE(out.find("38;2;0;255;0"), std::string::npos) << "drawn again in the new colours";
    EXPECT_NE(out.find("48;2;255;0;0"), std::string::npos);
    r.set_palette(nullptr);
    out = render(r, s);
    EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos);
}

// A 40-column page at 80 columns: each cell two wide in its colours; a line goes on to
// the right where it joins (single or double), blocks and shades fill both halves, a
// half block its own half, and anything else is followed by a space.
TEST(MachineRender, FortyColumnCellsAreTwoWide) {
    const struct {
        uint8_t ch;
        uint8_t first, second;
    } cases[] = {
        {'A', 'A', ' '},   {0xDA, 0xDA, 0xC4}, {0xC4, 0xC4, 0xC4}, {0xBF, 0xBF, ' '},
        {0xC9, 0xC9, 0xCD}, {0xCD, 0xCD, 0xCD}, {0xBB, 0xBB, ' '},  {0xD6, 0xD6, 0xC4},
        {0xB1, 0xB1, 0xB1}, {0xDB, 0xDB, 0xDB}, {0xDD, 0xDB, ' '},  {0xDE, ' ', 0xDB},
    };
    uint8_t page[2000] = {};
    uint8_t wide[4000];
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        page[2 * (24 * 40 + i)] = cases[i].ch;
        page[2 * (24 * 40 + i) + 1] = static_cast<uint8_t>(0x10 + i);
    }
    render_widen(page, wide);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const uint8_t* out = wide + 2 * (24 * 80 + 2 * i);
        EXPECT_EQ(out[0], cases[i].first) << int(cases[i].ch);
        EXPECT_EQ(out[2], cases[i].second) << int(cases[i].ch);
        EXPECT_EQ(out[1], 0x10 + i);
        EXPECT_EQ(out[3], 0x10 + i);
    }
}
