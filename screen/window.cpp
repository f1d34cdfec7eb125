// Overlapping windows. A window keeps no contents: when part of the screen must be
// drawn again, each window visible there repaints its share through its callback.
#include "screen/window.h"

#include <cstring>

#include "dos/alloc.h"
#include "screen/display.h"
#include "dos/syserr.h"

namespace {

// Keeps windows as rectangles in a stack and records in an ownership map which window number is
// visible at each screen cell. Changes to the stack or to a rectangle end in Wrepair, which
// updates the map and then has the affected windows redraw their frames and contents. Output goes
// through window-relative coordinates: the top window writes directly, while a covered one is
// filtered through the map. Winit must come first, because it creates the map and window 0, the
// background that Whide and Wdispose refuse to remove.
enum { SCRCELLS = 25 * 80, MAXRUN = 100 };

WINDOW root;
// Indexed by window number; a null entry is a free number. Entry 0 points to the static root, so
// the loops that create and free windows start at 1.
WINDOW* wins[MAXWIN];
int16_t wstack[MAXWIN];  // bottom first; the last entry is the top window
int nstack = 0;
// Laid out with 80 entries per row, so cell (row, col) is at row * 80 + col; (2, 5) is entry 165.
// Window numbers stay below MAXWIN, so they fit in a signed byte.
int8_t* owner = nullptr;  // the window visible at each screen cell
int lastrow = 24, lastcol = 79;
int started = 0;

// Frame characters: top-left, top-right, bottom-right, bottom-left, horizontal, vertical.
const uint8_t FSINGLE[6] = {0xDA, 0xBF, 0xD9, 0xC0, 0xC4, 0xB3};
const uint8_t FDOUBLE[6] = {0xC9, 0xBB, 0xBC, 0xC8, 0xCD, 0xBA};
const uint8_t FBLANK[6] = {' ', ' ', ' ', ' ', ' ', ' '};

// Turns a bad number and a free one into the same null result, which the public functions test
// before they touch a window.
WINDOW* get(int win) { return win >= 0 && win < MAXWIN ? wins[win] : nullptr; }

int ontop(int win) { return nstack > 0 && wstack[nstack - 1] == win; }

// A result of -1 means the window is not in the stack: it exists but is not shown.
int stackpos(int win) {
    for (int i = 0; i < nstack; i++)
        if (wstack[i] == win) return i;
    return -1;
}

// Closes the gap so that the other windows keep their relative order. The map is left alone; a
// caller that removes a window for good must repair its rectangle afterwards.
void unstack(int win) {
    int i = stackpos(win);
    if (i < 0) return;
    for (; i < nstack - 1; i++) wstack[i] = wstack[i + 1];
    nstack--;
}

// Any style but 0 takes one cell on each side, the blank frame included. Client coordinates
// therefore start one cell inside the outer rectangle, and the client area is two rows and two
// columns smaller.
int inset(const WINDOW* w) { return w->style != 0; }
int height(const WINDOW* w) { return w->rect.bottom - w->rect.top + 1; }
int width(const WINDOW* w) { return w->rect.right - w->rect.left + 1; }

// Clip r to rows 0..h-1 and columns 0..w-1; 0 when nothing is left.
int clipto(RECT* r, int h, int w) {
    if (r->top < 0) r->top = 0;
    if (r->left < 0) r->left = 0;
    if (r->bottom > h - 1) r->bottom = static_cast<int16_t>(h - 1);
    if (r->right > w - 1) r->right = static_cast<int16_t>(w - 1);
    // A rectangle wholly outside comes out inverted: with h = 25, top 30 stays 30 while bottom
    // becomes 24, so the result is 0 and r must not be used.
    return r->top <= r->bottom && r->left <= r->right;
}

// Write text (or cells) at (row, col) of the area that starts `ins` cells inside the
// window's outer rectangle. The top window writes straight into the shadow buffer; a
// covered one only where the ownership map says the cell is its own.
void put(int win, WINDOW* w, int ins, int row, int col, int count, const char* text, const CELL* cells,
         int attr) {
    int ch = height(w) - 2 * ins, cw = width(w) - 2 * ins;
    // A start outside the area drops the whole call; there is no clipping on the left. Only the
    // right end is cut, so in an area 10 wide, col 7 with count 5 writes 3 cells.
    if (row < 0 || col < 0 || row >= ch || col >= cw || count <= 0) return;
    if (count > cw - col) count = cw - col;
    int srow = w->rect.top + ins + row, scol = w->rect.left + ins + col;
    // Nothing can cover the top window, so the map need not be consulted.
    if (ontop(win)) {
        if (text)
            Dputs(srow, scol, count, text, attr);
        else
            Dputcells(srow, scol, cells, count);
        return;
    }
    const int8_t* own = owner + srow * 80 + scol;
    int run = -1;  // start of the current run of own cells
    int i = 0;
    // Text also ends at its null byte, even if count is larger; cells have no terminator and rely
    // on count alone.
    for (; i < count && (!text || text[i]); i++) {
        // Neighbouring own cells are gathered into one write. If window 3 finds owners 3 3 0 3, it
        // writes two cells from offset 0 and one from offset 3.
        if (own[i] == win) {
            if (run < 0) run = i;
        } else if (run >= 0) {
            if (text)
                Dputs(srow, scol + run, i - run, text + run, attr);
            else
                Dputcells(srow, scol + run, cells + run, i - run);
            run = -1;
        }
    }
    // A run that reaches the end of the data has met no foreign cell to close it, so it is written
    // here.
    if (run >= 0) {
        if (text)
            Dputs(srow, scol + run, i - run, text + run, attr);
        else
            Dputcells(srow, scol + run, cells + run, i - run);
    }
}

void putcell(int win, WINDOW* w, int row, int col, int ch, int attr) {
    CELL c{static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)};
    put(win, w, 0, row, col, 1, nullptr, &c, attr);
}

// Put the hardware cursor where the window keeps it, with its mode.
void applycursor(int win) {
    // crow and ccol are relative to the client area, so a moved or reframed window gets its cursor
    // in the right place. Callers use this for the top window only, since there is one hardware
    // cursor.
    WINDOW* w = get(win);
    if (!w) return;
    int ins = inset(w);
    Dgoto(w->rect.top + ins + w->crow, w->rect.left + ins + w->ccol);
    Dcursor(w->cmode);
}

// A style-1 frame depends on the window's place in the stack.
void redrawframe(int win) {
    // Call this after the stack has changed, because Wdrawframe asks ontop to choose between the
    // double and the single frame.
    WINDOW* w = get(win);
    if (w && w->style == 1) Wdrawframe(win, &ALLRECT);
}

int rootpaint(int win, RECT* r) {
    Wfill(win, r, ' ', 7);
    return 0;
}

}  // namespace

void Winit() {
    Dinit();
    lastrow = Drows() - 1;
    lastcol = Dcols() - 1;
    if (!owner) owner = static_cast<int8_t*>(zalloc(SCRCELLS));
    std::memset(owner, 0, SCRCELLS);
    for (int i = 1; i < MAXWIN; i++) wins[i] = nullptr;
    root = WINDOW{};
    root.rect = RECT{0, 0, static_cast<int16_t>(lastrow), static_cast<int16_t>(lastcol)};
    root.saverect = root.rect;
    root.style = 0;
    root.attr = 7;
    root.paint = rootpaint;
    wins[0] = &root;
    nstack = 0;
    started = 1;
    // Puts the background in the empty stack and paints the whole screen through Wrepair. The map,
    // wins[0] and the root rectangle must be ready by now.
    Wtop(0);
}

void Wterm() {
    // Makes a second call, or one without Winit, do nothing.
    if (!started) return;
    for (int i = 1; i < MAXWIN; i++) {
        if (!wins[i]) continue;
        if (wins[i]->title) dfree(wins[i]->title);
        dfree(wins[i]);
        wins[i] = nullptr;
    }
    nstack = 0;
    if (owner) dfree(owner);
    owner = nullptr;
    started = 0;
    Dterm();
}

// Takes the lowest free number from 1 up. The window is not in the stack yet and draws nothing
// until Wplace or Wtop puts it there. Running out of numbers ends in syserr.
int Wnew(PAINTFN paint) {
    if (nstack >= MAXWIN) syserr("too many windows");
    int win = 1;
    while (win < MAXWIN && wins[win]) win++;
    if (win >= MAXWIN) syserr("Wnew - invalid numwinds");
    WINDOW* w = static_cast<WINDOW*>(zalloc(sizeof(WINDOW)));
    w->style = 2;
    w->attr = 7;
    w->paint = paint;
    wins[win] = w;
    return win;
}

void Wdispose(int win) {
    if (win <= 0) return;
    WINDOW* w = get(win);
    if (!w) return;
    int shown = stackpos(win) >= 0;
    // The window leaves the stack before the repair, so its cells pass to the windows below. The
    // record is freed only afterwards, because Wrepair still reads its rectangle.
    unstack(win);
    if (shown) Wrepair(&w->rect);
    if (nstack > 0) {
        // The new top window may reach beyond the repaired area, so its whole frame is redrawn to
        // show that it is now on top.
        redrawframe(wstack[nstack - 1]);
        applycursor(wstack[nstack - 1]);
    }
    if (w->title) dfree(w->title);
    dfree(w);
    wins[win] = nullptr;
}

void Wrepair(const RECT* r) {
    if (!r || !owner) return;
    // Works on a copy, so the caller's rectangle, often a window's own rect, is not changed by
    // clipping.
    RECT a = *r;
    if (!clipto(&a, lastrow + 1, lastcol + 1)) return;
    // Who is visible where: the highest window covering a cell owns it.
    int noted[MAXWIN] = {};
    // Goes from bottom to top, so a higher window overwrites the numbers of those below it. The
    // length is 0 when the window and the area share no columns.
    for (int i = 0; i < nstack; i++) {
        int win = wstack[i];
        const RECT& wr = wins[win]->rect;
        int t = a.top > wr.top ? a.top : wr.top;
        int b = a.bottom < wr.bottom ? a.bottom : wr.bottom;
        int l = a.left > wr.left ? a.left : wr.left;
        int rt = a.right < wr.right ? a.right : wr.right;
        for (int row = t; row <= b; row++)
            std::memset(owner + row * 80 + l, win, rt >= l ? rt - l + 1 : 0);
    }
    for (int row = a.top; row <= a.bottom; row++)
        for (int c = a.left; c <= a.right; c++) noted[owner[row * 80 + c]] = 1;
    // Each window that owns part of the area repaints that part, bottom first.
    for (int i = 0; i < nstack; i++) {
        int win = wstack[i];
        // A window with no visible cell in the area is skipped, so its callback is not run for
        // nothing.
        if (!noted[win]) continue;
        WINDOW* w = wins[win];
        // Changes the area from screen to window coordinates. For a window at row 5, column 10,
        // screen cell (7, 12) becomes (2, 2).
        RECT wr{static_cast<int16_t>(a.top - w->rect.top), static_cast<int16_t>(a.left - w->rect.left),
                static_cast<int16_t>(a.bottom - w->rect.top), static_cast<int16_t>(a.right - w->rect.left)};
        if (!clipto(&wr, height(w), width(w))) continue;
        Wdrawframe(win, &wr);
        if (inset(w)) {
            // Moves from outer to client coordinates. If only the top frame row was damaged, top
            // and bottom both become -1, clipping leaves nothing and the callback is not called.
            wr.top--;
            wr.left--;
            wr.bottom--;
            wr.right--;
            if (!clipto(&wr, height(w) - 2, width(w) - 2)) continue;
        }
        if (w->paint) w->paint(win, &wr);
    }
}

void Wplace(int win, const RECT* r) {
    WINDOW* w = get(win);
    if (!w || !r) return;
    int h = r->bottom - r->top + 1, wd = r->right - r->left + 1;
    // A position of -1 is allowed so that a frame can lie just off the screen while its client
    // area starts at 0. Other bad positions and empty sizes are ignored.
    if (r->top < -1 || r->top > lastrow || r->left < -1 || r->left > lastcol || h < 1 || wd < 1) return;
    // On a 25 by 80 screen, the rectangle (-1, -1) to (25, 80) is 27 by 82 and passes this test;
    // its client area is exactly the screen.
    int enclosing = r->top < 0 && r->left < 0 && h > lastrow + 1 && wd > lastcol + 1;
    RECT nr = *r;
    clipto(&nr, lastrow + 1, lastcol + 1);
    if (enclosing && !w->zoomed) {
        // A framed window whose client area is the whole screen becomes a frameless
        // full-screen window.
        w->saverect = *r;
        w->savestyle = w->style;
        w->style = 0;
        w->zoomed = 1;
    }
    int shown = stackpos(win) >= 0;
    // The area grows to take in the old and the new rectangle, so one repair both uncovers what
    // was left behind and draws the new position.
    RECT area = nr;
    if (shown) {
        const RECT& o = w->rect;
        if (o.top < area.top) area.top = o.top;
        if (o.left < area.left) area.left = o.left;
        if (o.bottom > area.bottom) area.bottom = o.bottom;
        if (o.right > area.right) area.right = o.right;
    }
    w->rect = nr;
    // A hidden window enters on top; one already shown keeps its place in the stack.
    if (!shown) {
        int former = nstack > 0 ? wstack[nstack - 1] : -1;
        wstack[nstack++] = static_cast<int16_t>(win);
        if (former >= 0) redrawframe(former);
    }
    Wrepair(&area);
    if (ontop(win)) applycursor(win);
}

void Wtop(int win) {
    WINDOW* w = get(win);
    if (!w || ontop(win)) return;
    int former = nstack > 0 ? wstack[nstack - 1] : -1;
    unstack(win);
    wstack[nstack++] = static_cast<int16_t>(win);
    // The former top window is redrawn after the push, so a style-1 frame turns single. The repair
    // that follows then draws the raised window over it.
    if (former >= 0) redrawframe(former);
    Wrepair(&w->rect);
    applycursor(win);
}

void Whide(int win) {
    WINDOW* w = get(win);
    // Window 0 is refused, so the background stays in the stack.
    if (win <= 0 || !w || stackpos(win) < 0) return;
    unstack(win);
    Wrepair(&w->rect);
    if (nstack > 0) {
        redrawframe(wstack[nstack - 1]);
        applycursor(wstack[nstack - 1]);
    }
}

int Wtopmost() { return nstack > 0 ? wstack[nstack - 1] : 0; }

void Wframe(int win, int style, int attr, const char* title) {
    WINDOW* w = get(win);
    if (!w) return;
    w->style = static_cast<int16_t>(style);
    w->attr = static_cast<int16_t>(attr);
    if (title) {
        // The new copy is made before the old title is freed, so title may point to the window's
        // current one. Only n bytes are copied; the closing null comes from zalloc's zeroed
        // memory. A null title keeps the old one.
        size_t n = std::strlen(title);
        char* copy = static_cast<char*>(zalloc(static_cast<unsigned>(n + 1)));
        std::memcpy(copy, title, n);
        if (w->title) dfree(w->title);
        w->title = copy;
    }
    Wdrawframe(win, &ALLRECT);
}

void Wrect(int win, RECT* r, int outer) {
    WINDOW* w = get(win);
    if (!w || !r) return;
    *r = w->rect;
    // With outer 0 the result is the client area in screen coordinates; a frameless window gives
    // the same rectangle either way.
    if (!outer && inset(w)) {
        r->top++;
        r->left++;
        r->bottom--;
        r->right--;
    }
}

void Wputs(int win, int row, int col, int count, const char* text, int attr) {
    WINDOW* w = get(win);
    if (!w || !text) return;
    put(win, w, inset(w), row, col, count, text, nullptr, attr);
}

void Wputcells(int win, int row, int col, const CELL* cells, int count) {
    WINDOW* w = get(win);
    if (!w || !cells) return;
    // The attribute 0 is not used, because each cell carries its own.
    put(win, w, inset(w), row, col, count, nullptr, cells, 0);
}

void Wfill(int win, const RECT* r, int ch, int attr) {
    WINDOW* w = get(win);
    if (!w || !r) return;
    int ins = inset(w);
    RECT c = *r;
    if (!clipto(&c, height(w) - 2 * ins, width(w) - 2 * ins)) return;
    if (ontop(win)) {
        int dr = w->rect.top + ins, dc = w->rect.left + ins;
        RECT s{static_cast<int16_t>(c.top + dr), static_cast<int16_t>(c.left + dc),
               static_cast<int16_t>(c.bottom + dr), static_cast<int16_t>(c.right + dc)};
        Dfill(&s, ch, attr);
        return;
    }
    // A covered window cannot use a single block fill, since other windows may cut into it. One
    // row of cells is built and put filters it row by row. The check keeps n inside the run array.
    int n = c.right - c.left + 1;
    if (n >= MAXRUN) syserr("Wfill 1");
    CELL run[MAXRUN];
    for (int i = 0; i < n; i++) run[i] = CELL{static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)};
    for (int row = c.top; row <= c.bottom; row++) put(win, w, ins, row, c.left, n, nullptr, run, attr);
}

void Whline(int win, int row, int c1, int c2, int ch, int attr) {
    RECT r{static_cast<int16_t>(row), static_cast<int16_t>(c1), static_cast<int16_t>(row), static_cast<int16_t>(c2)};
    Wfill(win, &r, ch, attr);
}

void Wvline(int win, int r1, int r2, int col, int ch, int attr) {
    RECT r{static_cast<int16_t>(r1), static_cast<int16_t>(col), static_cast<int16_t>(r2), static_cast<int16_t>(col)};
    Wfill(win, &r, ch, attr);
}

void Wdrawframe(int win, const RECT* r) {
    WINDOW* w = get(win);
    if (!w || !r) return;
    int h1 = height(w) - 1, w1 = width(w) - 1;
    if (h1 <= 0 || w1 <= 0) return;  // one row or one column: no frame
    RECT c = *r;
    if (!clipto(&c, h1 + 1, w1 + 1)) return;
    if (w->style == 0) return;
    const uint8_t* set = FSINGLE;
    switch (w->style) {
    case 1: set = ontop(win) ? FDOUBLE : FSINGLE; break;
    case 3: set = FDOUBLE; break;
    case 4: set = FBLANK; break;
    default: break;
    }
    const int attr = w->attr;
    const uint8_t H = set[4], V = set[5];
    // Frame cells address the outer rectangle (inset 0).
    int r1 = c.top > 1 ? c.top : 1, c1 = c.left > 1 ? c.left : 1;
    int r2 = c.bottom < h1 - 1 ? c.bottom : h1 - 1, c2 = c.right < w1 - 1 ? c.right : w1 - 1;
    CELL line[80];
    if (c.top == 0) {
        if (c.left == 0) putcell(win, w, 0, 0, set[0], attr);
        int col = 1;
        if (w->title) {
            // The title starts at column 1, and characters left of the clip are counted but not
            // drawn. With title "Help" and a clip from column 3, "lp" lands on columns 3 and 4.
            // Spaces become frame line.
            for (const char* t = w->title; *t && col <= c2; t++, col++) {
                if (col < c1) continue;
                uint8_t ch = static_cast<uint8_t>(*t);
                putcell(win, w, 0, col, ch == ' ' ? H : ch, attr);
            }
        }
        // A title that ended left of the clip would otherwise start the line outside it.
        if (col < c1) col = c1;
        int n = 0;
        for (int k = col; k <= c2 && n < 80; k++) line[n++] = CELL{H, static_cast<uint8_t>(attr)};
        if (n > 0) put(win, w, 0, 0, col, n, nullptr, line, attr);
        if (c.right == w1) putcell(win, w, 0, w1, set[1], attr);
    }
    if (c.left == 0)
        for (int row = r1; row <= r2; row++) putcell(win, w, row, 0, V, attr);
    if (c.right == w1)
        for (int row = r1; row <= r2; row++) putcell(win, w, row, w1, V, attr);
    if (c.bottom == h1) {
        if (c.left == 0) putcell(win, w, h1, 0, set[3], attr);
        int n = 0;
        for (int k = c1; k <= c2 && n < 80; k++) line[n++] = CELL{H, static_cast<uint8_t>(attr)};
        if (n > 0) put(win, w, 0, h1, c1, n, nullptr, line, attr);
        if (c.right == w1) putcell(win, w, h1, w1, set[2], attr);
    }
}

int Wscroll(int win, const RECT* r, int dir, int count) {
    WINDOW* w = get(win);
    // Returns 0 without scrolling when the window is not on top, since cells of other windows
    // could lie in the area. A result of 1 with no scroll means there was nothing to move.
    if (!w || !r || !ontop(win)) return 0;
    int ins = inset(w);
    int ch = height(w) - 2 * ins, cw = width(w) - 2 * ins;
    RECT c = *r;
    if (!clipto(&c, ch, cw)) return 1;
    switch (dir) {
    case DIR_UP:
        if (c.top < count) c.top = static_cast<int16_t>(count);
        break;
    case DIR_DOWN:
        // Keeps the moved rows inside the client area. With 10 rows and count 2, bottom is cut
        // from 9 to 7, so row 7 moves to row 9 at most. The other directions follow the same rule.
        if (c.bottom > ch - count - 1) c.bottom = static_cast<int16_t>(ch - count - 1);
        break;
    case DIR_LEFT:
        if (c.left < count) c.left = static_cast<int16_t>(count);
        break;
    case DIR_RIGHT:
        if (c.right > cw - count - 1) c.right = static_cast<int16_t>(cw - count - 1);
        break;
    default:
        return 1;
    }
    if (c.top > c.bottom || c.left > c.right) return 1;
    int dr = w->rect.top + ins, dc = w->rect.left + ins;
    RECT s{static_cast<int16_t>(c.top + dr), static_cast<int16_t>(c.left + dc),
           static_cast<int16_t>(c.bottom + dr), static_cast<int16_t>(c.right + dc)};
    return Dscroll(&s, dir, count);
}

void Wgoto(int win, int row, int col) {
    WINDOW* w = get(win);
    if (!w) return;
    int ins = inset(w);
    if (row < 0 || col < 0 || row >= height(w) - 2 * ins || col >= width(w) - 2 * ins) return;
    // The position is kept even for a covered window; applycursor uses it when the window comes to
    // the top.
    w->crow = static_cast<int16_t>(row);
    w->ccol = static_cast<int16_t>(col);
    if (ontop(win)) Dgoto(w->rect.top + ins + row, w->rect.left + ins + col);
}

void Wcursor(int win, int mode) {
    WINDOW* w = get(win);
    if (!w) return;
    w->cmode = static_cast<int16_t>(mode);
    if (ontop(win)) Dcursor(mode);
}

int Wframeattr(int win) {
    WINDOW* w = get(win);
    return w ? w->attr : 7;
}

WINDOW* Wget(int win) { return get(win); }

int Wowner(int row, int col) {
    if (!owner || row < 0 || row > lastrow || col < 0 || col > lastcol) return -1;
    return owner[row * 80 + col];
}

int Wshown(int win) { return get(win) && stackpos(win) >= 0; }
