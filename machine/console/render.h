// The terminal renderer: brings a terminal from what it shows to what video memory,
// the cursor and the video mode say, sending only the cells that differ.
//
// Pure: it produces the bytes to send and keeps what it sent (the cells, the pen,
// the cursor) for the next diff; it never touches a terminal itself.
//
// Drawing rules:
// - Code page 437 as the matching Unicode glyphs, UTF-8; 00h and 20h as blanks.
// - Colour modes: the 16 PC colours in PC order on the terminal's 16 colours (PC 1
//   blue = ANSI 4, PC 4 red = ANSI 1, PC 6 brown = ANSI 3; 8-15 as 90-97), the
//   background from bits 4-6 (40-47), the blink bit as SGR 5; on a terminal of 8
//   colours, 8-15 as bold 30-37; or exact VGA colours in 24-bit SGR when the terminal
//   takes them.
// - Mode 7 (monochrome): attributes 00h 08h 80h 88h invisible (a blank), 70h 78h F0h
//   F8h reverse, foreground 1 with background 0 (01h 09h 81h 89h) underlined, bit 3
//   intensity (bold, bright white), everything else light grey on black; bit 7 blinks.
// - The cursor: hidden when bit 5 of the start line is set or the start line is below
//   the end line (as a VGA does), when it stands off the page (row 25 and below,
//   column 80 and beyond), or when the program hides it; otherwise a block
//   when it starts in the upper half of the character cell (start < 4 of 0-7 in the
//   colour modes, < 7 of 0-13 in mode 7), an underline when it starts in the lower
//   half; both blinking, as the PC's cursor blinks (DECSCUSR 1 and 3).
// - On a terminal smaller than 80 x 25 a plain message says so; the screen is drawn
//   again in full when the terminal is big enough. On a larger one the screen takes
//   the top-left 80 x 25 cells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RenderInput {
    const uint8_t* vram;  // 4000 bytes: 2000 cells of character, attribute
    int row, col;         // the cursor
    int start, end;       // its shape in scan lines (BIOS interrupt 10h AH=01h)
    bool shown;           // the program shows the cursor (mach_setcursorvisible)
    int mode;             // video mode: 3 colour, 7 monochrome
    bool brightbg = false;  // colour modes: bit 7 a bright background, not blink
};

// A page of the 40-column text modes (1000 cells of character and attribute) as 2000
// cells of 80 columns: each cell two wide, the character in the first, and in the
// second what continues it (a line going on to the right, a block or shade again)
// or a space, in the cell's colours.
void render_widen(const uint8_t* page40, uint8_t* cells80);

// The cursor as the terminal shows it: 0 hidden, else the DECSCUSR style
// (1 blinking block, 3 blinking underline).
int render_cursor_style(int start, int end, int mode);

enum { RENDER_UTF8 = 0, RENDER_LINES = 1, RENDER_ASCII = 2 };

class Renderer {
public:
    Renderer();
    void set_truecolor(bool on);
    // The 16 colours drawn in 24-bit colour (the program's palette and DAC): 8-bit red,
    // green, blue each; null for the VGA's own.
    void set_palette(const uint8_t (*rgb)[3]);
    // No colour (NO_COLOR): every attribute drawn as on a monochrome monitor while the
    // programs keep their colour mode: light on dark plain, dark on light reversed, a
    // bright foreground intense, a colour on itself invisible, the blink bit blinking
    // (mode 7 keeps its own meanings). No colour is sent.
    void set_mono(bool on);
    // How glyphs are sent: RENDER_UTF8, or for a terminal without UTF-8 the line-drawing
    // set with ASCII (RENDER_LINES) or plain ASCII alone (RENDER_ASCII).
    void set_glyphs(int how);
    // Whether the terminal takes DECSCUSR cursor shapes (the Linux console does not).
    void set_shapes(bool on) { shapes_ = on; }
    // A terminal of 8 colours has no bright ones (SGR 90-97): a bright foreground is
    // drawn bold in its base colour.
    void set_eight_colours(bool on);
    // The terminal's size in cells; a change means everything is drawn again.
    void set_size(int cols, int rows);
    // What the terminal shows is unknown (start, resume, resize): repaint it all.
    void invalidate();
    // The terminal shows these 4000 bytes of cells already, in video mode `mode` (with
    // bright backgrounds where asked): the next update sends only what differs. The pen
    // and the cursor are taken as unknown.
    void assume(const uint8_t* cells, int mode, bool brightbg);
    // Append to out the bytes that bring the terminal up to date.
    void render(const RenderInput& in, std::string& out);

    // Forget the cursor style and visibility sent (the terminal's were reset).
    void forget_cursor() {
        shape_sent_ = -1;
        visible_sent_ = -1;
    }

private:
    struct Pen {
        uint8_t fg, bg, flags;
        bool operator==(const Pen&) const = default;
    };
    static Pen pen_of(uint8_t attr, int mode);
    // Output goes through a cursor into space reserved in the caller's string.
    void set_pen(const Pen& p, char*& out);
    // The SGR sequence for q: from SGR 0, or from the pen the terminal has.
    void sgr(char*& out, const Pen& q, bool fromshown);
    void move_to(int r, int c, char*& out);
    void colour(char*& out, int idx, bool bg);
    void small_screen(std::string& out);
    void glyph(uint8_t ch, char*& out);

    uint8_t shown_[4000];
    uint8_t taken_[4000];    // video memory as this update read it
    std::vector<char> buf_;  // the bytes of one update, before they go to the caller
    bool valid_ = false;   // shown_ is what the terminal shows
    int mode_shown_ = -1;  // the video mode shown_ was drawn in
    int cols_ = 80, rows_ = 25;
    bool truecolor_ = false;
    uint8_t pal_[16][3];
    bool mono_ = false;
    int glyphs_ = RENDER_UTF8;
    bool acs_on_ = false;  // the line-drawing set is shifted in (SO)
    bool shapes_ = true;
    bool eight_ = false;
    bool small_shown_ = false;  // the too-small message is on the terminal
    // The terminal's cursor (-1 unknown; col 80 after the last column: only CR helps).
    int cur_r_ = -1, cur_c_ = -1;
    Pen pen_{};
    bool pen_known_ = false;
    int shape_sent_ = -1;    // DECSCUSR style last sent; -1 unknown
    int visible_sent_ = -1;  // cursor shown (1) or hidden (0) last sent; -1 unknown
};
