// The screen of a program that runs in the machine's pseudo-terminal: a terminal
// emulated with libvterm whose screen is a page of video-memory cells.
//
// libvterm's state layer parses what the program writes and tells us what to do with
// the screen (put a glyph, move or erase a rectangle, the pen, the cursor, the
// alternate screen); we keep the page ourselves in video-memory form. It starts as a
// copy of video memory, so output continues where the caller's cursor is, and a cell
// the program only moves (scrolling, inserting, the alternate screen switched back)
// keeps its bytes exactly. What the program writes gets the nearest PC colours and the
// nearest code page 437 characters. Its default colours are those of the cell under
// the cursor when it starts, so plain output continues in the colours of the line it
// starts on, as DOS's teletype output does.
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/console/console.h"
#include "machine/console/cp437.h"
#include "machine/exec/exec.h"

namespace {

// The 16 PC colours as the VGA shows them.
const uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order
// (black, blue, green, cyan, red, magenta, brown, grey); the map is its own inverse.
const uint8_t kAnsiPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

}  // namespace

int exec_nearestpc(int r, int g, int b, int dark_only) {
    int best = 0;
    long bestd = -1;
    int n = dark_only ? 8 : 16;
    for (int i = 0; i < n; ++i) {
        long dr = r - kVga[i][0], dg = g - kVga[i][1], db = b - kVga[i][2];
        // Weighted as the eye sees differences: green most, blue least.
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

struct ExecScreen {
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    exec_reply reply = nullptr;
    void* ctx = nullptr;
    int deffg = 7, defbg = 0;  // the program's default colours (PC numbers)
    bool mono = false;
    // The pen.
    bool bold = false, blink = false, reverse = false;
    int underline = 0;
    VTermColor fg{}, bg{};
    uint8_t attr = 0x07;       // the pen as a PC attribute
    uint8_t eraseattr = 0x07;  // what erased cells get
    // The pages: primary and alternate, video-memory cells; `page` is the one shown.
    uint8_t primary[VID_BYTES];
    uint8_t alternate[VID_BYTES];
    uint8_t* page = primary;
    bool changed = false;
    int row = 0, col = 0;
    bool visible = true;
    bool cursormoved = false;
    // What the output's escape sequences have set so far (see skiptext).
    int esc = 0;               // where in a sequence the output is: a Seq value
    std::string seq;           // the control sequence being read
    bool region = false;       // a scroll region is set
    bool nojump = false;       // origin mode or left/right margins were used
    bool jump = true;          // skipping text is allowed (tests turn it off)
    size_t skipped = 0;        // bytes of text skipped so far
    // Plain text held back until the next flush (or until more than kHold has come), so
    // that text which scrolls off within one frame is skipped whole, not chunk by chunk
    // as the pseudo-terminal hands it over. Nothing but text is held: a control
    // character or a sequence (which may ask for an answer) is taken at once, with the
    // text before it.
    std::string held;
};

namespace {

int pcfg(const ExecScreen* s, VTermColor c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c))
        return s->deffg;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16)
        return kAnsiPc[c.indexed.idx];
    vterm_state_convert_color_to_rgb(s->state, &c);
    return exec_nearestpc(c.rgb.red, c.rgb.green, c.rgb.blue, 0);
}

int pcbg(const ExecScreen* s, VTermColor c) {
    if (VTERM_COLOR_IS_DEFAULT_BG(&c))
        return s->defbg;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16)
        return kAnsiPc[c.indexed.idx] & 7;
    vterm_state_convert_color_to_rgb(s->state, &c);
    return exec_nearestpc(c.rgb.red, c.rgb.green, c.rgb.blue, 1);
}

// The pen as PC attributes: for what is written, and for what is erased (the pen's
// colours without underline or blink, as terminals erase).
void penattr(ExecScreen* s) {
    int a, e;
    if (s->mono) {
        int plain = (s->defbg << 4) | s->deffg;
        if (s->reverse)
            a = e = 0x70;
        else if (s->underline)
            a = 0x01, e = plain;
        else
            a = e = plain;
        if (s->bold)
            a |= 0x08;
    } else {
        int fg = pcfg(s, s->fg);
        int bg = pcbg(s, s->bg);
        if (s->bold && fg < 8)
            fg |= 8;
        if (s->reverse) {
            int t = fg;
            fg = bg;
            bg = t & 7;
        }
        a = e = (bg << 4) | fg;
    }
    if (s->blink)
        a |= 0x80;
    s->attr = static_cast<uint8_t>(a);
    s->eraseattr = static_cast<uint8_t>(e);
}

int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    if (pos.row < 0 || pos.row >= VID_ROWS || pos.col < 0 || pos.col >= VID_COLS)
        return 1;
    uint32_t cp = info->chars[0];
    int ch;
    if (cp >= 0x20 && cp < 0x7F)
        ch = static_cast<int>(cp);
    else if (cp < 0x20 || cp == 0x7F)
        ch = ' ';
    else {
        ch = cp437_from_unicode(cp);
        if (ch < 0)
            ch = '?';
    }
    uint8_t* c = s->page + (pos.row * VID_COLS + pos.col) * 2;
    c[0] = static_cast<uint8_t>(ch);
    c[1] = s->attr;
    // A wide character covers the next cell too: a blank there.
    if (info->width > 1 && pos.col + 1 < VID_COLS) {
        c[2] = ' ';
        c[3] = s->attr;
    }
    s->changed = true;
    return 1;
}

int on_movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    s->row = pos.row;
    s->col = pos.col;
    s->visible = visible != 0;
    s->cursormoved = true;
    return 1;
}

void clip(VTermRect* r) {
    if (r->start_row < 0) r->start_row = 0;
    if (r->start_col < 0) r->start_col = 0;
    if (r->end_row > VID_ROWS) r->end_row = VID_ROWS;
    if (r->end_col > VID_COLS) r->end_col = VID_COLS;
}

int on_moverect(VTermRect dest, VTermRect src, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    clip(&dest);
    clip(&src);
    int rows = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    int cols = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (rows <= 0 || cols <= 0)
        return 1;
    // Row by row, in the order that does not overwrite rows still to be moved.
    bool up = dest.start_row <= src.start_row;
    for (int i = 0; i < rows; ++i) {
        int k = up ? i : rows - 1 - i;
        std::memmove(s->page + ((dest.start_row + k) * VID_COLS + dest.start_col) * 2,
                     s->page + ((src.start_row + k) * VID_COLS + src.start_col) * 2,
                     static_cast<size_t>(cols) * 2);
    }
    s->changed = true;
    return 1;
}

int on_erase(VTermRect rect, int, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    clip(&rect);
    for (int r = rect.start_row; r < rect.end_row; ++r)
        for (int c = rect.start_col; c < rect.end_col; ++c) {
            uint8_t* p = s->page + (r * VID_COLS + c) * 2;
            p[0] = ' ';
            p[1] = s->eraseattr;
        }
    s->changed = true;
    return 1;
}

int on_initpen(void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    s->bold = s->blink = s->reverse = false;
    s->underline = 0;
    s->fg.type = VTERM_COLOR_INDEXED | VTERM_COLOR_DEFAULT_FG;
    s->fg.indexed.idx = 7;
    s->bg.type = VTERM_COLOR_INDEXED | VTERM_COLOR_DEFAULT_BG;
    s->bg.indexed.idx = 0;
    penattr(s);
    return 1;
}

int on_setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    switch (attr) {
    case VTERM_ATTR_BOLD: s->bold = val->boolean != 0; break;
    case VTERM_ATTR_UNDERLINE: s->underline = val->number; break;
    case VTERM_ATTR_BLINK: s->blink = val->boolean != 0; break;
    case VTERM_ATTR_REVERSE: s->reverse = val->boolean != 0; break;
    case VTERM_ATTR_FOREGROUND: s->fg = val->color; break;
    case VTERM_ATTR_BACKGROUND: s->bg = val->color; break;
    default: return 1;  // italic, strike, fonts: nothing on the PC screen
    }
    penattr(s);
    return 1;
}

int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        s->visible = val->boolean != 0;
        s->cursormoved = true;
    } else if (prop == VTERM_PROP_ALTSCREEN) {
        uint8_t* want = val->boolean ? s->alternate : s->primary;
        if (want != s->page) {
            s->page = want;
            if (val->boolean) {  // the alternate screen starts blank
                VTermRect all = {0, VID_ROWS, 0, VID_COLS};
                on_erase(all, 0, s);
            }
            s->changed = true;
        }
    }
    return 1;
}

int on_bell(void*) {
    mach_tone(800, 50);
    return 1;
}

void on_output(const char* bytes, size_t len, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    if (s->reply)
        s->reply(bytes, len, s->ctx);
}

// A program of the machine on this terminal (the command processor) asks for the
// screen as it is, to draw a DOS program's video memory over it: ESC [ ? 5876 y. The
// answer is the page's cells and the cursor: ESC P > 5876 ; row ; col | 8000 hex digits
// ESC \ (the terminal's cursor report, asked for after it, follows).
int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
           char command, void* user) {
    ExecScreen* s = static_cast<ExecScreen*>(user);
    if (command != 'y' || !leader || std::strcmp(leader, "?") != 0 || (intermed && *intermed) ||
        argcount != 1 || CSI_ARG(args[0]) != 5876)
        return 0;
    if (!s->reply)
        return 1;
    static const char kHex[] = "0123456789abcdef";
    std::string a;
    a.reserve(2 * VID_BYTES + 32);
    char head[32];
    int n = std::snprintf(head, sizeof head, "\x1bP>5876;%d;%d|", s->row, s->col);
    a.append(head, static_cast<size_t>(n));
    for (int i = 0; i < VID_BYTES; ++i) {
        a += kHex[s->page[i] >> 4];
        a += kHex[s->page[i] & 15];
    }
    a += "\x1b\\";
    s->reply(a.data(), a.size(), s->ctx);
    return 1;
}

const VTermParserCallbacks kFallbacks = {nullptr, nullptr, nullptr, on_csi,
                                         nullptr, nullptr, nullptr};

const VTermStateCallbacks kCallbacks = {
    on_putglyph, on_movecursor, nullptr, on_moverect, on_erase, on_initpen,
    on_setpenattr, on_settermprop, on_bell, nullptr, nullptr,
};

}  // namespace

namespace {
VTerm* g_spare = nullptr;   // made for the next program
VTerm* g_spent = nullptr;   // the last program's, not let go yet

VTerm* newvterm() {
    VTerm* vt = vterm_new(VID_ROWS, VID_COLS);
    vterm_set_utf8(vt, 1);
    vterm_obtain_state(vt);
    return vt;
}
}  // namespace

void execscreen_ready() {
    if (g_spent) {
        vterm_free(g_spent);
        g_spent = nullptr;
    }
    if (!g_spare)
        g_spare = newvterm();
}

ExecScreen* execscreen_new(exec_reply reply, void* ctx) {
    ExecScreen* s = new ExecScreen;
    s->reply = reply;
    s->ctx = ctx;
    s->mono = bios_getmode(nullptr, nullptr) == 7;

    // The program starts on the screen as it is.
    int row, col, start, end;
    bios_getcursor(&row, &col, &start, &end);
    std::memcpy(s->primary, vram(), VID_BYTES);
    uint8_t under = s->primary[(row * VID_COLS + col) * 2 + 1];
    s->deffg = under & 0x0F;
    s->defbg = (under >> 4) & 0x07;
    if (s->deffg == s->defbg) {  // an invisible attribute is no colour to write in
        s->deffg = 7;
        s->defbg = 0;
    }
    s->row = row;
    s->col = col;
    s->visible = !(start & 0x20);

    s->vt = g_spare ? g_spare : newvterm();
    g_spare = nullptr;
    vterm_output_set_callback(s->vt, on_output, s);
    s->state = vterm_obtain_state(s->vt);
    vterm_state_reset(s->state, 1);
    vterm_state_set_callbacks(s->state, &kCallbacks, s);
    vterm_state_set_unrecognised_fallbacks(s->state, &kFallbacks, s);
    on_initpen(s);
    char pos[32];
    int n = std::snprintf(pos, sizeof pos, "\x1b[%d;%dH%s", row + 1, col + 1,
                          s->visible ? "" : "\x1b[?25l");
    vterm_input_write(s->vt, pos, static_cast<size_t>(n));
    s->cursormoved = false;
    return s;
}

namespace {

// Where the output is between escape sequences.
enum Seq { GROUND, ESC, CSI, STR, STRESC };

// A complete control sequence: note what changes where text goes.
void csidone(ExecScreen* s) {
    const std::string& q = s->seq;
    if (q.empty())
        return;
    char final = q.back();
    std::string body = q.substr(0, q.size() - 1);
    if (final == 'r' && !body.empty() && body[0] >= '0' && body[0] <= ';') {
        // DECSTBM: a region other than the whole screen?
        int top = 0, bottom = 0;
        std::sscanf(body.c_str(), "%d;%d", &top, &bottom);
        s->region = top > 1 || (bottom != 0 && bottom < VID_ROWS);
    } else if (final == 'r' && body.empty()) {
        s->region = false;
    } else if ((final == 'h' || final == 'l') && !body.empty() && body[0] == '?') {
        size_t p = 1;
        while (p < body.size()) {
            int mode = std::atoi(body.c_str() + p);
            if (final == 'h' && (mode == 6 || mode == 69))
                s->nojump = true;
            size_t semi = body.find(';', p);
            if (semi == std::string::npos)
                break;
            p = semi + 1;
        }
    }
}

// Jump scrolling. Plain text that scrolls off the screen leaves no trace on it, so it
// need not be drawn: in a run of printable ASCII, CR and LF that starts with the cursor
// on the bottom row of a screen without a scroll region, everything before the last CR
// LF that is followed by at least 25 more line feeds is skipped. Those line feeds bring
// 26 fresh rows that fill the screen whatever the skipped text would have left, with
// the same pen (text does not change it) and from column 0. Returns where feeding goes
// on: `start`, or the CR where the kept text begins.
size_t skiptext(ExecScreen* s, const char* bytes, size_t start, size_t end) {
    if (!s->jump || s->region || s->nojump || end - start < 27 * 2)
        return start;
    // The kept text: back from the end, past 25 line feeds, to a CR LF.
    int lfs = 0;
    size_t k = end;
    while (k > start) {
        --k;
        if (bytes[k] != '\n')
            continue;
        if (lfs >= 25 && k > start && bytes[k - 1] == '\r')
            break;
        ++lfs;
    }
    if (lfs < 25 || k <= start + 1 || bytes[k] != '\n' || bytes[k - 1] != '\r')
        return start;
    VTermPos pos;
    vterm_state_get_cursorpos(s->state, &pos);
    if (pos.row != VID_ROWS - 1)
        return start;
    s->skipped += k - 1 - start;
    return k - 1;
}

}  // namespace

namespace {

const size_t kHold = 1u << 20;

void feednow(ExecScreen* s, const char* bytes, size_t n) {
    size_t fed = 0;        // bytes before this have gone to the terminal
    size_t run = SIZE_MAX; // start of the current run of plain text
    auto closerun = [&](size_t end) {
        if (run == SIZE_MAX)
            return;
        if (end - run >= 27 * 2) {
            if (run > fed)
                vterm_input_write(s->vt, bytes + fed, run - fed);
            fed = std::max(fed, run);
            fed = skiptext(s, bytes, fed, end);
        }
        run = SIZE_MAX;
    };
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (s->esc) {
        case GROUND:
            if ((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') {
                if (run == SIZE_MAX)
                    run = i;
                continue;
            }
            closerun(i);
            if (c == 0x1B)
                s->esc = ESC;
            break;
        case ESC:
            if (c == '[') {
                s->esc = CSI;
                s->seq.clear();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                s->esc = STR;
            } else if (c == 'c') {
                s->region = false;  // RIS: the terminal as new
                s->esc = GROUND;
            } else if (c == 0x1B) {
                s->esc = ESC;
            } else if (c == 0x18 || c == 0x1A) {
                s->esc = GROUND;
            } else if (c >= 0x20 && c < 0x30) {
                // an intermediate: the sequence goes on
            } else if (c >= 0x30) {
                s->esc = GROUND;
            }
            break;
        case CSI:
            if (c == 0x1B) {
                s->esc = ESC;
            } else if (c == 0x18 || c == 0x1A) {
                s->esc = GROUND;
            } else if (c >= 0x20 && c < 0x40) {
                if (s->seq.size() < 64)
                    s->seq += static_cast<char>(c);
            } else if (c >= 0x40 && c < 0x7F) {
                s->seq += static_cast<char>(c);
                csidone(s);
                s->esc = GROUND;
            }
            break;
        case STR:
            if (c == 0x07 || c == 0x18 || c == 0x1A)
                s->esc = GROUND;
            else if (c == 0x1B)
                s->esc = STRESC;
            break;
        case STRESC:
            // ST ends the string; anything else is taken as more of it (when in doubt,
            // text is not skipped).
            s->esc = c == '\\' ? GROUND : (c == 0x1B ? STRESC : STR);
            break;
        }
    }
    closerun(n);
    if (fed < n)
        vterm_input_write(s->vt, bytes + fed, n - fed);
}

bool plaintext(const char* bytes, size_t n) {
    static const struct Plain {
        bool is[256];
        Plain() {
            for (int c = 0; c < 256; ++c)
                is[c] = (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n';
        }
    } kPlain;
    bool all = true;
    for (size_t i = 0; i < n; ++i)
        all &= kPlain.is[static_cast<unsigned char>(bytes[i])];
    return all;
}

// Plain text, all of it: one run, skipped as far as it scrolls off.
void feedplain(ExecScreen* s, const char* bytes, size_t n) {
    size_t fed = n >= 27 * 2 ? skiptext(s, bytes, 0, n) : 0;
    vterm_input_write(s->vt, bytes + fed, n - fed);
}

// The held text, then (when more is given) what follows it.
void feedheld(ExecScreen* s, const char* more = nullptr, size_t n = 0) {
    if (s->held.empty())
        return;
    std::string h;
    h.swap(s->held);
    if (more) {
        h.append(more, n);
        feednow(s, h.data(), h.size());
    } else {
        feedplain(s, h.data(), h.size());
    }
    h.clear();
    s->held.swap(h);   // keep the buffer for the next frame
}

}  // namespace

void execscreen_feed(ExecScreen* s, const char* bytes, size_t n) {
    if (s->jump && s->esc == GROUND && plaintext(bytes, n)) {
        s->held.append(bytes, n);
        if (s->held.size() > kHold)
            feedheld(s);
        return;
    }
    if (!s->held.empty()) {
        feedheld(s, bytes, n);
        return;
    }
    feednow(s, bytes, n);
}

void execscreen_setjump(ExecScreen* s, int on) {
    s->jump = on != 0;
}

size_t execscreen_skipped(const ExecScreen* s) {
    return s->skipped;
}

int execscreen_flush(ExecScreen* s) {
    feedheld(s);
    int changed = 0;
    if (s->changed) {
        std::memcpy(vram(), s->page, VID_BYTES);
        s->changed = false;
        changed = 1;
    }
    if (s->cursormoved) {
        s->cursormoved = false;
        int row, col;
        bios_getcursor(&row, &col, nullptr, nullptr);
        if (row != s->row || col != s->col)
            bios_setcursorpos(s->row, s->col);
        mach_setcursorvisible(s->visible);
        changed = 1;
    }
    return changed;
}

void execscreen_free(ExecScreen* s) {
    if (!s)
        return;
    execscreen_flush(s);
    // The cursor's visibility the program left is kept in the BIOS cursor shape, where
    // the programs of the machine look for it.
    int start, end;
    bios_getcursor(nullptr, nullptr, &start, &end);
    int want = s->visible ? (start & ~0x20) : (start | 0x20);
    if (want != start)
        bios_setcursortype(want, end);
    mach_setcursorvisible(1);
    if (g_spent)
        vterm_free(g_spent);
    g_spent = s->vt;   // let go while the shell waits for a key
    delete s;
}

void execscreen_retake(ExecScreen* s) {
    if (!s)
        return;
    std::memcpy(s->page, vram(), VID_BYTES);
    s->changed = false;
    int row, col;
    bios_getcursor(&row, &col, nullptr, nullptr);
    if (row < VID_ROWS && col < VID_COLS) {
        char pos[32];
        int n = std::snprintf(pos, sizeof pos, "\x1b[%d;%dH", row + 1, col + 1);
        vterm_input_write(s->vt, pos, static_cast<size_t>(n));
        s->row = row;
        s->col = col;
    }
    s->cursormoved = false;
}
