#include "machine/console/render.h"

#include <cstring>

#include "machine/console/cp437.h"

namespace {

constexpr int VID_ROWS_ = 25, VID_COLS_ = 80;

enum { F_BOLD = 1, F_UNDER = 2, F_BLINK = 4, F_REVERSE = 8, F_BLANK = 16 };

enum { MONO_ON_COLOUR = 1 };  // a pen mode: the colour modes on a monochrome monitor
enum { BRIGHT_BG = 2 };       // a pen mode: the colour modes with bit 7 a bright background

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's
// (black, red, green, yellow, blue, magenta, cyan, white).
const uint8_t kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// UTF-8 of each byte's glyph, 00h as a blank.
struct Glyphs {
    char bytes[256][4];
    uint8_t len[256];
    Glyphs() {
        for (int i = 0; i < 256; ++i)
            len[i] = static_cast<uint8_t>(cp437_utf8(static_cast<uint8_t>(i), bytes[i]));
    }
};
const Glyphs kGlyphs;

void num(std::string& out, int n) {
    char b[12];
    int i = 0;
    do {
        b[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (i)
        out.push_back(b[--i]);
}

void num(char*& o, int n) {
    if (n >= 100) {
        *o++ = static_cast<char>('0' + n / 100);
        n %= 100;
        *o++ = static_cast<char>('0' + n / 10);
        *o++ = static_cast<char>('0' + n % 10);
    } else if (n >= 10) {
        *o++ = static_cast<char>('0' + n / 10);
        *o++ = static_cast<char>('0' + n % 10);
    } else {
        *o++ = static_cast<char>('0' + n);
    }
}

void put(char*& o, const char* s, size_t n) {
    std::memcpy(o, s, n);
    o += n;
}

template <size_t N>
void put(char*& o, const char (&s)[N]) {
    put(o, s, N - 1);
}

// The most one cell can take: a move, a full SGR in 24-bit colour, a glyph.
constexpr size_t kPerCell = 96;

int numlen(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

}  // namespace

int render_cursor_style(int start, int end, int mode) {
    if (start & 0x20)
        return 0;
    start &= 0x1F;
    end &= 0x1F;
    if (start > end)
        return 0;
    int half = mode == 7 ? 7 : 4;
    return start < half ? 1 : 3;
}

Renderer::Renderer() {
    std::memset(shown_, 0, sizeof shown_);
    std::memcpy(pal_, kVga, sizeof pal_);
}

void Renderer::set_palette(const uint8_t (*rgb)[3]) {
    uint8_t p[16][3];
    std::memcpy(p, rgb ? rgb : kVga, sizeof p);
    if (std::memcmp(p, pal_, sizeof p) == 0)
        return;
    std::memcpy(pal_, p, sizeof pal_);
    if (truecolor_)
        invalidate();
}

void Renderer::set_truecolor(bool on) {
    if (on != truecolor_) {
        truecolor_ = on;
        invalidate();
    }
}

void Renderer::set_eight_colours(bool on) {
    if (on != eight_) {
        eight_ = on;
        invalidate();
    }
}

void Renderer::set_mono(bool on) {
    if (on != mono_) {
        mono_ = on;
        invalidate();
    }
}

void Renderer::set_glyphs(int how) {
    if (how != glyphs_) {
        glyphs_ = how;
        invalidate();
    }
}

// One character cell's glyph: UTF-8, or a stand-in, shifting the line-drawing set in
// and out as needed (it is shifted out again at the end of every update).
void Renderer::glyph(uint8_t ch, char*& out) {
    if (glyphs_ == RENDER_UTF8) {
        put(out, kGlyphs.bytes[ch], kGlyphs.len[ch]);
        return;
    }
    bool acs = false;
    char c = cp437_standin(ch, glyphs_ == RENDER_LINES, &acs);
    if (acs != acs_on_) {
        *out++ = acs ? '\x0e' : '\x0f';
        acs_on_ = acs;
    }
    *out++ = c;
}

void Renderer::set_size(int cols, int rows) {
    if (cols != cols_ || rows != rows_) {
        cols_ = cols;
        rows_ = rows;
        invalidate();
    }
}

void Renderer::invalidate() {
    valid_ = false;
    small_shown_ = false;
    pen_known_ = false;
    cur_r_ = cur_c_ = -1;
    forget_cursor();
}

void Renderer::assume(const uint8_t* cells, int mode, bool brightbg) {
    invalidate();
    std::memcpy(shown_, cells, sizeof shown_);
    mode_shown_ = mode == 7 ? 7 : brightbg ? BRIGHT_BG : 3;
    valid_ = true;
}

// How light each PC colour looks on a monochrome monitor behind a colour adapter.
const uint8_t kGrey[16] = {0, 1, 4, 5, 2, 3, 4, 7, 3, 4, 8, 9, 5, 6, 10, 11};

Renderer::Pen Renderer::pen_of(uint8_t attr, int mode) {
    Pen p{};
    uint8_t blink = (attr & 0x80) ? F_BLINK : 0;
    if (mode == MONO_ON_COLOUR) {
        // Light on dark as it is, dark on light reversed, a bright foreground intense,
        // the same colour on itself invisible.
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        p.bg = 0;
        p.fg = 7;
        if (fg == bg) {
            p.flags = static_cast<uint8_t>(F_BLANK | blink);
        } else if (kGrey[bg] > kGrey[fg]) {
            p.flags = static_cast<uint8_t>(F_REVERSE | blink);
        } else {
            p.flags = static_cast<uint8_t>((fg >= 8 ? F_BOLD : 0) | blink);
            p.fg = fg >= 8 ? 15 : 7;
        }
        return p;
    }
    if (mode == BRIGHT_BG) {
        p.fg = attr & 0x0F;
        p.bg = (attr >> 4) & 0x0F;
        p.flags = 0;
        return p;
    }
    if (mode != 7) {
        p.fg = attr & 0x0F;
        p.bg = (attr >> 4) & 0x07;
        p.flags = blink;
        return p;
    }
    uint8_t bold = (attr & 0x08) ? F_BOLD : 0;
    p.bg = 0;
    switch (attr & 0x77) {
        case 0x00:
            p.fg = 0;
            p.flags = F_BLANK;
            return p;
        case 0x70:
            p.fg = bold ? 15 : 7;
            p.flags = static_cast<uint8_t>(F_REVERSE | bold | blink);
            return p;
        case 0x01:
            p.fg = bold ? 15 : 7;
            p.flags = static_cast<uint8_t>(F_UNDER | bold | blink);
            return p;
        default:
            p.fg = bold ? 15 : 7;
            p.flags = static_cast<uint8_t>(bold | blink);
            return p;
    }
}

void Renderer::colour(char*& out, int idx, bool bg) {
    if (truecolor_) {
        put(out, bg ? "48;2;" : "38;2;", 5);
        num(out, pal_[idx][0]);
        *out++ = ';';
        num(out, pal_[idx][1]);
        *out++ = ';';
        num(out, pal_[idx][2]);
        return;
    }
    int code = bg ? (idx < 8 ? 40 : 100) : (idx < 8 ? 30 : 90);
    num(out, code + kAnsi[idx & 7]);
}

void Renderer::set_pen(const Pen& p, char*& out) {
    Pen q = p;
    q.flags &= static_cast<uint8_t>(~F_BLANK);
    if (mono_)
        q.fg = q.bg = 0;   // no colours are sent: a change of colour alone changes nothing
    else if (eight_ && !truecolor_ && q.fg >= 8) {
        q.fg = static_cast<uint8_t>(q.fg - 8);
        q.flags |= F_BOLD;
    }
    if (pen_known_ && q == pen_)
        return;
    // From scratch (SGR 0 and everything the pen has), or from the pen the terminal has:
    // the flags it loses turned off one by one (22 bold, 24 underline, 25 blink, 27
    // reverse), those it gains on, the colours that change. The shorter is sent.
    char a[48], b[48];
    char* ea = a;
    sgr(ea, q, false);
    if (pen_known_) {
        char* eb = b;
        sgr(eb, q, true);
        if (eb - b < ea - a) {
            put(out, b, static_cast<size_t>(eb - b));
            pen_ = q;
            return;
        }
    }
    put(out, a, static_cast<size_t>(ea - a));
    pen_ = q;
    pen_known_ = true;
}

void Renderer::sgr(char*& out, const Pen& q, bool fromshown) {
    put(out, "\x1b[");
    bool first = true;
    auto sep = [&] {
        if (!first)
            *out++ = ';';
        first = false;
    };
    uint8_t add = q.flags;
    if (!fromshown) {
        *out++ = '0';
        first = false;
    } else {
        add = static_cast<uint8_t>(q.flags & ~pen_.flags);
        uint8_t drop = static_cast<uint8_t>(pen_.flags & ~q.flags);
        if (drop & F_BOLD) { sep(); put(out, "22"); }
        if (drop & F_UNDER) { sep(); put(out, "24"); }
        if (drop & F_BLINK) { sep(); put(out, "25"); }
        if (drop & F_REVERSE) { sep(); put(out, "27"); }
    }
    if (add & F_BOLD) { sep(); *out++ = '1'; }
    if (add & F_UNDER) { sep(); *out++ = '4'; }
    if (add & F_BLINK) { sep(); *out++ = '5'; }
    if (add & F_REVERSE) { sep(); *out++ = '7'; }
    if (!mono_ && (!fromshown || q.fg != pen_.fg)) { sep(); colour(out, q.fg, false); }
    if (!mono_ && (!fromshown || q.bg != pen_.bg)) { sep(); colour(out, q.bg, true); }
    *out++ = 'm';
}

// Move the terminal's cursor to (r, c) by the shortest sequence we know.
void Renderer::move_to(int r, int c, char*& out) {
    if (cur_r_ == r && cur_c_ == c)
        return;
    // Absolute: ESC [ r ; c H, shortened where the terminal's defaults allow.
    int best = c == 0 ? (r == 0 ? 3 : 3 + numlen(r + 1)) : 4 + numlen(r + 1) + numlen(c + 1);
    int how = 0;  // 0 CUP, 1 same row, 2 CR LF, 3 same column
    int rel = 1 << 20;
    if (cur_r_ == r && cur_c_ >= 0) {
        int d = c - cur_c_;
        if (c == 0)
            rel = 1;  // CR
        else if (cur_c_ >= cols_)
            rel = 1 << 20;  // at the margin: only CR or an absolute move is safe
        else if (d == -1)
            rel = 1;  // BS
        else
            rel = 3 + (d == 1 ? 0 : numlen(d < 0 ? -d : d));
        if (rel < best) {
            best = rel;
            how = 1;
        }
    } else if (cur_r_ >= 0 && r == cur_r_ + 1 && c == 0 && cur_c_ >= 0) {
        if (2 < best) {
            best = 2;
            how = 2;
        }
    } else if (cur_r_ >= 0 && cur_c_ == c && c < cols_) {
        int d = r - cur_r_;
        int l = 3 + (d == 1 || d == -1 ? 0 : numlen(d < 0 ? -d : d));
        if (l < best) {
            best = l;
            how = 3;
        }
    }
    switch (how) {
        case 1: {
            int d = c - cur_c_;
            if (c == 0) {
                *out++ = '\r';
            } else if (d == -1) {
                *out++ = '\b';
            } else {
                put(out, "\x1b[");
                if (d != 1 && d != -1)
                    num(out, d < 0 ? -d : d);
                *out++ = d > 0 ? 'C' : 'D';
            }
            break;
        }
        case 2:
            put(out, "\r\n");
            break;
        case 3: {
            int d = r - cur_r_;
            put(out, "\x1b[");
            if (d != 1 && d != -1)
                num(out, d < 0 ? -d : d);
            *out++ = d > 0 ? 'B' : 'A';
            break;
        }
        default:
            put(out, "\x1b[");
            if (r != 0 || c != 0)
                num(out, r + 1);
            if (c != 0) {
                *out++ = ';';
                num(out, c + 1);
            }
            *out++ = 'H';
            break;
    }
    cur_r_ = r;
    cur_c_ = c;
}

void Renderer::small_screen(std::string& out) {
    if (small_shown_)
        return;
    const char* times = glyphs_ == RENDER_UTF8 ? " \xc3\x97 " : " x ";
    std::string msg = std::string("This program needs a terminal of at least 80") + times + "25 (now ";
    num(msg, cols_);
    msg.append(times);
    num(msg, rows_);
    msg.append("). Make it larger, or press Esc or Ctrl+C to quit.");
    out.append("\x1b[0m\x1b[H\x1b[2J\x1b[?25l");
    // Break the message into lines of the terminal's width, at spaces where it can.
    size_t i = 0;
    int line = 0;
    int width = cols_ > 0 ? cols_ : 1;
    while (i < msg.size() && line < rows_) {
        // count characters (not bytes) to fit the width
        size_t j = i, lastspace = std::string::npos;
        int n = 0;
        while (j < msg.size() && n < width) {
            if (msg[j] == ' ')
                lastspace = j;
            unsigned char b = static_cast<unsigned char>(msg[j]);
            j += b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            ++n;
        }
        if (j < msg.size() && lastspace != std::string::npos && lastspace > i)
            j = lastspace + 1;
        if (line)
            out.append("\r\n");
        out.append(msg, i, j - i);
        i = j;
        ++line;
    }
    small_shown_ = true;
    valid_ = false;
    pen_known_ = false;
    cur_r_ = cur_c_ = -1;
    visible_sent_ = 0;
}

void Renderer::render(const RenderInput& in, std::string& out) {
    if (cols_ < VID_COLS_ || rows_ < VID_ROWS_) {
        small_screen(out);
        return;
    }
    if (buf_.empty())
        buf_.resize(kPerCell * (VID_ROWS_ * VID_COLS_ + 4));
    char* o = buf_.data();
    int mode = in.mode == 7 ? 7 : in.brightbg ? BRIGHT_BG : 3;
    if (mode != mode_shown_) {
        valid_ = false;
        mode_shown_ = mode;
    }
    // What the attributes show as.
    int pmode = mono_ && mode != 7 ? MONO_ON_COLOUR : mode;
    if (!valid_) {
        put(o, "\x1b[0m\x1b[H\x1b[2J");
        if (glyphs_ == RENDER_LINES)
            put(o, "\x1b)0\x0f");  // the line-drawing set as G1, shifted out
        acs_on_ = false;
        pen_known_ = false;
        cur_r_ = cur_c_ = 0;
        small_shown_ = false;
    }
    // The program may change video memory while an update goes out (the pacer sends
    // from its own thread): the update works from one copy of it, so that what is sent
    // and what is remembered as the terminal's are the same. A copy caught half
    // changed is put right by the next update.
    std::memcpy(taken_, in.vram, sizeof taken_);
    const uint8_t* v = taken_;
    int last_at = -1;
    Pen last_pen{};
    for (int r = 0; r < VID_ROWS_; ++r) {
        const uint8_t* rowv = v + r * 2 * VID_COLS_;
        uint8_t* rows = shown_ + r * 2 * VID_COLS_;
        if (valid_ && std::memcmp(rowv, rows, 2 * VID_COLS_) == 0)
            continue;
        for (int c = 0; c < VID_COLS_; ++c) {
            uint8_t ch = rowv[2 * c], at = rowv[2 * c + 1];
            if (valid_ && rows[2 * c] == ch && rows[2 * c + 1] == at)
                continue;
            if (valid_ && cur_r_ == r && cur_c_ < c && c - cur_c_ <= 3 && pen_known_ &&
                glyphs_ == RENDER_UTF8) {
                // A short gap of unchanged cells: writing them again (as the terminal
                // has them) may be cheaper than moving over them.
                int gap = c - cur_c_, bytes = 0;
                bool same = true;
                for (int g = cur_c_; g < c && same; ++g) {
                    Pen gp = pen_of(rows[2 * g + 1], pmode);
                    same = (gp.flags & ~F_BLANK) == pen_.flags && gp.fg == pen_.fg &&
                           gp.bg == pen_.bg;
                    bytes += (gp.flags & F_BLANK) ? 1 : kGlyphs.len[rows[2 * g]];
                }
                if (same && bytes < (gap == 1 ? 3 : 4)) {
                    for (int g = cur_c_; g < c; ++g) {
                        uint8_t gc = rows[2 * g];
                        if (pen_of(rows[2 * g + 1], pmode).flags & F_BLANK)
                            gc = ' ';
                        put(o, kGlyphs.bytes[gc], kGlyphs.len[gc]);
                    }
                    cur_c_ = c;
                }
            }
            move_to(r, c, o);
            if (at != last_at) {
                last_at = at;
                last_pen = pen_of(at, pmode);
            }
            set_pen(last_pen, o);
            rows[2 * c] = ch;
            rows[2 * c + 1] = at;
            if (last_pen.flags & F_BLANK)
                ch = ' ';
            glyph(ch, o);
            cur_c_ = c + 1;
            if (cur_c_ >= cols_)
                cur_c_ = VID_COLS_ + 1000;  // at the margin: position not to be trusted
        }
    }
    valid_ = true;
    if (acs_on_) {
        *o++ = '\x0f';
        acs_on_ = false;
    }

    bool onpage = in.row >= 0 && in.row < VID_ROWS_ && in.col >= 0 && in.col < VID_COLS_;
    int style = in.shown && onpage ? render_cursor_style(in.start, in.end, mode) : 0;
    if (style) {
        move_to(in.row, in.col, o);
        if (style != shape_sent_ && shapes_) {
            put(o, "\x1b[");
            num(o, style);
            put(o, " q");
            shape_sent_ = style;
        }
        if (visible_sent_ != 1) {
            put(o, "\x1b[?25h");
            visible_sent_ = 1;
        }
    } else if (visible_sent_ != 0) {
        put(o, "\x1b[?25l");
        visible_sent_ = 0;
    }
    out.append(buf_.data(), static_cast<size_t>(o - buf_.data()));
}

namespace {

// What a code page 437 character has on its right half when it is drawn two cells
// wide: its first cell's character, and its second's.
void widened(uint8_t ch, uint8_t* first, uint8_t* second) {
    // The box-drawing characters from B3h to DAh: 0 nothing goes on to the right, 1 a
    // single line, 2 a double one.
    static const uint8_t right[] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // B3-BF
        1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2,   // C0-CF
        1, 2, 1, 1, 2, 2, 1, 1, 2, 0, 1,                  // D0-DA
    };
    *first = ch;
    *second = ' ';
    if ((ch >= 0xB0 && ch <= 0xB2) || ch == 0xDB || ch == 0xDC || ch == 0xDF) {
        *second = ch;                      // shades and whole or half-height blocks
    } else if (ch == 0xDD) {
        *first = 0xDB;                     // the left half: the first cell whole
    } else if (ch == 0xDE) {
        *first = ' ';                      // the right half: the second cell whole
        *second = 0xDB;
    } else if (ch >= 0xB3 && ch <= 0xDA) {
        uint8_t r = right[ch - 0xB3];
        *second = r == 1 ? 0xC4 : r == 2 ? 0xCD : ' ';
    }
}

}  // namespace

void render_widen(const uint8_t* page40, uint8_t* cells80) {
    const int half = VID_COLS_ / 2;
    for (int r = 0; r < VID_ROWS_; ++r)
        for (int x = 0; x < half; ++x) {
            const uint8_t* in = page40 + 2 * (r * half + x);
            uint8_t* out = cells80 + 2 * (r * VID_COLS_ + 2 * x);
            widened(in[0], &out[0], &out[2]);
            out[1] = out[3] = in[1];
        }
}
