// Virtual screens: arrays of cells that keep their own contents and show them through
// one window each, with a movable view when the array is larger than the window.
#include "screen/vscreen.h"

#include "dos/alloc.h"
#include "screen/window.h"
#include "dos/syserr.h"

#include <cstring>

namespace {

// Each used slot owns its VSCREEN with all its rows; the index is the screen number callers hold,
// and null means free.
VSCREEN* vstab[MAXVS];
int16_t winmap[MAXWIN];  // window number -> virtual screen shown in it, -1 none
int started = 0;

// Bad numbers and empty slots both give null, which the public calls below turn into a quiet
// return.
VSCREEN* get(int vs) { return vs >= 0 && vs < MAXVS ? vstab[vs] : nullptr; }

// Row i of the array: the row table is one block, or for a tall screen a table of
// blocks of VROWCHUNK rows each, so that no block outgrows the allocator's limit.
CELL*& rowref(VSCREEN* v, int i) {
    // The result is a reference to the table entry, not a copy of the pointer, because Vnew stores
    // new rows through it and Vscroll swaps rows through it.
    if (!v->chunks) return v->rows[i];
    return v->chunks[i / VROWCHUNK][i % VROWCHUNK];
}

// Rounds up, so VROWCHUNK + 1 rows need two chunks.
int chunkcount(int rows) { return (rows + VROWCHUNK - 1) / VROWCHUNK; }

// Client height and width of the window.
void clientsize(const VSCREEN* v, int* h, int* w) {
    RECT r{};
    Wrect(v->window, &r, 0);
    *h = r.bottom - r.top + 1;
    *w = r.right - r.left + 1;
}

// Also releases a half-built screen, since Vnew calls it when an allocation fails. That is why
// each pointer is tested, and why lastrow must be set and the tables nulled beforehand.
void freevs(VSCREEN* v) {
    if (v->chunks) {
        int n = chunkcount(v->lastrow + 1);
        // Rows go before the chunks, because the chunks hold the row pointers. v->rows is not
        // freed in this branch: it is only an alias of chunks[0].
        for (int i = 0; i <= v->lastrow; i++)
            if (v->chunks[i / VROWCHUNK] && rowref(v, i)) dfree(rowref(v, i));
        for (int k = 0; k < n; k++)
            if (v->chunks[k]) dfree(v->chunks[k]);
        dfree(v->chunks);
    } else if (v->rows) {
        for (int i = 0; i <= v->lastrow; i++)
            if (v->rows[i]) dfree(v->rows[i]);
        dfree(v->rows);
    }
    dfree(v);
}

// The row table of rows null pointers: one block, or chunks of VROWCHUNK rows.
int newrowtable(VSCREEN* v, int rows) {
    // On failure this returns 0 and leaves whatever was allocated in v for freevs to release.
    if (rows <= VROWCHUNK) {
        v->rows = static_cast<CELL**>(dmalloc(static_cast<unsigned>(rows * sizeof(CELL*))));
        if (!v->rows) return 0;
        for (int i = 0; i < rows; i++) v->rows[i] = nullptr;
        return 1;
    }
    int n = chunkcount(rows);
    v->chunks = static_cast<CELL***>(dmalloc(static_cast<unsigned>(n * sizeof(CELL**))));
    if (!v->chunks) return 0;
    // All chunk pointers are nulled before the first chunk is allocated, so that a failure halfway
    // leaves freevs only valid or null entries.
    for (int k = 0; k < n; k++) v->chunks[k] = nullptr;
    for (int k = 0; k < n; k++) {
        // The last chunk holds just the remainder: 2 * VROWCHUNK + 5 rows give two full chunks and
        // one of 5.
        int inchunk = rows - k * VROWCHUNK < VROWCHUNK ? rows - k * VROWCHUNK : VROWCHUNK;
        v->chunks[k] = static_cast<CELL**>(dmalloc(static_cast<unsigned>(inchunk * sizeof(CELL*))));
        if (!v->chunks[k]) return 0;
        for (int i = 0; i < inchunk; i++) v->chunks[k][i] = nullptr;
    }
    v->rows = v->chunks[0];
    return 1;
}

// Takes window coordinates, not array coordinates. The rectangle may reach outside the client
// area, since Vpaint clips it.
void paintclient(int win, int top, int left, int bottom, int right) {
    RECT r{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
           static_cast<int16_t>(right)};
    Vpaint(win, &r);
}

int16_t s16(int v) { return static_cast<int16_t>(v); }

}  // namespace

void Vinit() {
    Winit();
    // The tables are reset without freeing anything, so no virtual screen may exist when this
    // runs.
    for (int i = 0; i < MAXWIN; i++) winmap[i] = -1;
    for (int i = 0; i < MAXVS; i++) vstab[i] = nullptr;
    CELL pair[2];
    if (reinterpret_cast<char*>(&pair[1]) - reinterpret_cast<char*>(&pair[0]) != 2)
        syserr("noncontiguous CELL array");
    started = 1;
}

void Vterm() {
    if (!started) return;
    // The windows go with the window layer; only the arrays are released here.
    for (int i = 0; i < MAXVS; i++) {
        if (vstab[i]) freevs(vstab[i]);
        // With the slot empty, a paint request arriving while Wterm closes the windows finds no
        // array and Vpaint returns at once.
        vstab[i] = nullptr;
    }
    started = 0;
    Wterm();
}

int Vactive() { return started; }

// Bad sizes, a null rectangle or lack of memory give -1; a full table goes to syserr instead.
int Vnew(int rows, int cols, const RECT* r, const char* title, int attr) {
    if (rows <= 0 || cols <= 0 || rows > VMAXROWS || cols > VMAXROWS || !r) return -1;
    int slot = 0;
    while (slot < MAXVS && vstab[slot]) slot++;
    if (slot >= MAXVS) syserr("too many virtual screens");
    VSCREEN* v = static_cast<VSCREEN*>(dmalloc(sizeof(VSCREEN)));
    if (!v) return -1;
    // The zeroes give freevs null tables to test, and start the view and the cursor at row 0,
    // column 0.
    std::memset(v, 0, sizeof *v);
    v->lastrow = s16(rows - 1);
    v->lastcol = s16(cols - 1);
    if (!newrowtable(v, rows)) {
        freevs(v);
        return -1;
    }
    CELL blank{' ', static_cast<uint8_t>(attr)};
    for (int i = 0; i < rows; i++) {
        CELL* line = static_cast<CELL*>(dmalloc(static_cast<unsigned>(cols * sizeof(CELL))));
        if (!line) {
            freevs(v);
            return -1;
        }
        rowref(v, i) = line;
        for (int c = 0; c < cols; c++) line[c] = blank;
    }
    vstab[slot] = v;
    v->window = s16(Wnew(Vpaint));
    // Vpaint reaches the cells through winmap and vstab, so both links are made before the window
    // is placed.
    winmap[v->window] = s16(slot);
    RECT wr = *r;
    // The rectangle describes the client area, so a titled frame is put around it: rows 5-9 and
    // columns 10-29 become a window of rows 4-10 and columns 9-30, still with 5 x 20 cells inside.
    if (title) {
        Wframe(v->window, 2, attr, title);
        wr.top--;
        wr.left--;
        wr.bottom++;
        wr.right++;
    } else {
        Wframe(v->window, 0, attr, nullptr);
    }
    Wplace(v->window, &wr);
    Wgoto(v->window, 0, 0);
    Wcursor(v->window, 0);
    return slot;
}

void Vdispose(int vs) {
    VSCREEN* v = get(vs);
    if (!v) return;
    // The window goes while its array still exists, so a paint request during the disposal does
    // not read freed rows.
    Wdispose(v->window);
    freevs(v);
    vstab[vs] = nullptr;
}

void Vputs(int vs, int row, int col, int width, const char* text, int attr) {
    VSCREEN* v = get(vs);
    if (!v || !text) return;
    if (row < 0 || row > v->lastrow || col < 0 || col > v->lastcol) return;
    // A width of VKEEP writes the text alone; any other width is filled up with blanks. This must
    // be decided before the next line may change width.
    int pad = width != VKEEP;
    if (col + width > v->lastcol + 1) width = v->lastcol - col + 1;
    CELL* line = rowref(v, row);
    int n = 0;
    for (; n < width && text[n]; n++) line[col + n] = CELL{static_cast<uint8_t>(text[n]), static_cast<uint8_t>(attr)};
    int shown = n;
    if (pad) {
        for (int i = n; i < width; i++) line[col + i] = CELL{' ', static_cast<uint8_t>(attr)};
        shown = width;
    }
    // Cells left of the view are stored but not drawn: with ocol 10, 8 cells written at column 7
    // leave 5 to draw, from column 10. The other sides are passed to Wputcells unclipped.
    if (col < v->ocol) {
        shown -= v->ocol - col;
        col = v->ocol;
    }
    if (shown > 0) Wputcells(v->window, row - v->orow, col - v->ocol, line + col, shown);
}

void Vfill(int vs, const RECT* r, int ch, int attr) {
    VSCREEN* v = get(vs);
    if (!v || !r) return;
    int t = r->top < 0 ? 0 : r->top, l = r->left < 0 ? 0 : r->left;
    int b = r->bottom > v->lastrow ? v->lastrow : r->bottom;
    int rt = r->right > v->lastcol ? v->lastcol : r->right;
    if (t > b || l > rt) return;
    CELL cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)};
    // Filling columns 4-14 with ocol 10 gives wc = 0 and n = 5, which draws array columns 10-14.
    // When the filled part lies wholly left of the view, n is not positive and only the array
    // changes.
    int wc = l - v->ocol > 0 ? l - v->ocol : 0;  // first window column shown
    int n = (rt - v->ocol) - wc + 1;
    for (int row = t; row <= b; row++) {
        CELL* line = rowref(v, row);
        for (int c = l; c <= rt; c++) line[c] = cell;
        if (n > 0) Wputcells(v->window, row - v->orow, wc, line + v->ocol + wc, n);
    }
}

// The rectangle names the cells to move, not the area they move within. The cells left behind are
// not blanked.
void Vscroll(int vs, const RECT* r, int dir, int count) {
    VSCREEN* v = get(vs);
    if (!v || !r || count <= 0) return;
    int t = r->top < 0 ? 0 : r->top, l = r->left < 0 ? 0 : r->left;
    int b = r->bottom > v->lastrow ? v->lastrow : r->bottom;
    int rt = r->right > v->lastcol ? v->lastcol : r->right;
    if (t > b || l > rt) return;
    // Keep the destination inside the array.
    switch (dir) {
    // Cells that would land outside the array are dropped from the source: moving rows 1-9 up by 3
    // starts at row 3, which lands on row 0.
    case DIR_UP: if (t < count) t = count; break;
    case DIR_DOWN: if (b > v->lastrow - count) b = v->lastrow - count; break;
    case DIR_LEFT: if (l < count) l = count; break;
    case DIR_RIGHT: if (rt > v->lastcol - count) rt = v->lastcol - count; break;
    default: return;
    }
    if (t > b || l > rt) return;
    auto rows = [v](int i) -> CELL*& { return rowref(v, i); };
    // Full-width rows move by swapping pointers, so no cells are copied and every row stays owned
    // once. The rows pushed out end up in the places left behind, and a pointer taken earlier from
    // Vrow may then belong to another row number.
    int fullwidth = l == 0 && rt == v->lastcol;
    int runbytes = (rt - l + 1) * static_cast<int>(sizeof(CELL));
    switch (dir) {
    case DIR_UP:
        // Moving up runs from the top row down, and moving down runs from the bottom row up, so
        // that no row is overwritten before it has been moved.
        for (int row = t; row <= b; row++) {
            if (fullwidth) {
                CELL* x = rows(row - count);
                rows(row - count) = rows(row);
                rows(row) = x;
            } else {
                std::memcpy(rows(row - count) + l, rows(row) + l, runbytes);
            }
        }
        break;
    case DIR_DOWN:
        for (int row = b; row >= t; row--) {
            if (fullwidth) {
                CELL* x = rows(row + count);
                rows(row + count) = rows(row);
                rows(row) = x;
            } else {
                std::memcpy(rows(row + count) + l, rows(row) + l, runbytes);
            }
        }
        break;
    case DIR_LEFT:
        // Source and destination overlap within one row, hence memmove; the vertical moves copy
        // between different rows and can use memcpy.
        for (int row = t; row <= b; row++) std::memmove(rows(row) + l - count, rows(row) + l, runbytes);
        break;
    case DIR_RIGHT:
        for (int row = t; row <= b; row++) std::memmove(rows(row) + l + count, rows(row) + l, runbytes);
        break;
    }
    // Move what is already drawn, then paint what the move could not supply.
    int orow = v->orow, ocol = v->ocol;
    RECT src{s16(t - orow), s16(l - ocol), s16(b - orow), s16(rt - ocol)};
    int done = Wscroll(v->window, &src, dir, count);
    int h, w;
    clientsize(v, &h, &w);
    int pt = t, pl = l, pb = b, pr = rt;  // repaint rectangle, array coordinates
    switch (dir) {
    case DIR_UP:
        // Only rows that were in view could be moved on the screen. With orow 0, h 10 and rows
        // 5-20 moving up by 2, rows 5-9 were drawn and now stand at 3-7, so 8-18 are repainted. If
        // Wscroll did nothing, the whole destination 3-18 is.
        pt = (done ? (orow + h > t ? orow + h : t) : t) - count;
        pb = b - count;
        break;
    case DIR_DOWN:
        pt = t + count;
        // Mirror case: the rows above the view were not drawn. With orow 10 and rows 0-20 moving
        // down by 3, rows 3-12 are repainted; Vpaint drops those still above the window.
        pb = (done ? (orow - 1 < b ? orow - 1 : b) : b) + count;
        break;
    case DIR_LEFT:
        pl = (done ? (ocol + w > l ? ocol + w : l) : l) - count;
        pr = rt - count;
        break;
    case DIR_RIGHT:
        pl = l + count;
        pr = (done ? (ocol - 1 < rt ? ocol - 1 : rt) : rt) + count;
        break;
    }
    if (pt <= pb && pl <= pr) paintclient(v->window, pt - orow, pl - ocol, pb - orow, pr - ocol);
}

void Vpan(int win, int dir, int count) {
    VSCREEN* v = get(Vofwindow(win));
    if (!v) return;
    int h, w;
    clientsize(v, &h, &w);
    // How far the view can move before it meets the edge of the array: with lastrow 99, h 20 and
    // orow 70, DIR_DOWN allows 10 rows. An array smaller than the window gives a limit of zero or
    // less, and nothing moves.
    int limit = 0;
    switch (dir) {
    case DIR_UP: limit = v->orow; break;
    case DIR_DOWN: limit = v->lastrow - (h - 1) - v->orow; break;
    case DIR_LEFT: limit = v->ocol; break;
    case DIR_RIGHT: limit = v->lastcol - (w - 1) - v->ocol; break;
    default: return;
    }
    if (count > limit) count = limit;
    if (count <= 0) return;
    // Drawn cells move against the view: when the view goes up, the picture goes down.
    int contents = DIR_UP;  // the way the drawn contents move
    switch (dir) {
    case DIR_UP:
        v->orow = s16(v->orow - count);
        // The cursor is dragged along at the edge of the view. Otherwise the Vgoto at the end
        // would find it outside and pan straight back.
        if (v->crow > v->orow + h - 1) v->crow = s16(v->orow + h - 1);
        contents = DIR_DOWN;
        break;
    case DIR_DOWN:
        v->orow = s16(v->orow + count);
        if (v->crow < v->orow) v->crow = v->orow;
        contents = DIR_UP;
        break;
    case DIR_LEFT:
        v->ocol = s16(v->ocol - count);
        if (v->ccol > v->ocol + w - 1) v->ccol = s16(v->ocol + w - 1);
        contents = DIR_RIGHT;
        break;
    case DIR_RIGHT:
        v->ocol = s16(v->ocol + count);
        if (v->ccol < v->ocol) v->ccol = v->ocol;
        contents = DIR_LEFT;
        break;
    }
    RECT all{0, 0, s16(h - 1), s16(w - 1)};
    // After a successful scroll only the strip of count rows or columns that came into view needs
    // painting.
    if (Wscroll(win, &all, contents, count)) {
        switch (dir) {
        case DIR_UP: paintclient(win, 0, 0, count - 1, w - 1); break;
        case DIR_DOWN: paintclient(win, h - count, 0, h - 1, w - 1); break;
        case DIR_LEFT: paintclient(win, 0, 0, h - 1, count - 1); break;
        case DIR_RIGHT: paintclient(win, 0, w - count, h - 1, w - 1); break;
        }
    } else {
        paintclient(win, 0, 0, h - 1, w - 1);
    }
    // Puts the window's cursor at its new place relative to the moved origin. The cursor is in
    // view on the panned axis by now.
    Vgoto(Vofwindow(win), VKEEP, VKEEP);
}

// VKEEP keeps the current row or column; a position outside the array is ignored.
void Vgoto(int vs, int row, int col) {
    VSCREEN* v = get(vs);
    if (!v) return;
    if (row == VKEEP) row = v->crow;
    if (col == VKEEP) col = v->ccol;
    if (row < 0 || row > v->lastrow || col < 0 || col > v->lastcol) return;
    // Stored before any panning, because Vpan reads and adjusts this position and itself ends in a
    // nested Vgoto that must see the new target.
    v->crow = s16(row);
    v->ccol = s16(col);
    int h, w;
    clientsize(v, &h, &w);
    if (h <= 0 || w <= 0) return;
    int rowin = v->orow <= row && row < v->orow + h;
    int colin = v->ocol <= col && col < v->ocol + w;
    // When one axis is out of view, the view pans just far enough: going to row 25 with orow 0 and
    // h 20 pans down 6, which shows rows 6-25.
    if (rowin) {
        if (col < v->ocol)
            Vpan(v->window, DIR_LEFT, v->ocol - col);
        else if (col >= v->ocol + w)
            Vpan(v->window, DIR_RIGHT, col - (v->ocol + w) + 1);
    } else if (colin) {
        if (row < v->orow)
            Vpan(v->window, DIR_UP, v->orow - row);
        else
            Vpan(v->window, DIR_DOWN, row - (v->orow + h) + 1);
    } else {
        // With both axes out of view the target is centred and the whole client repainted: row 50
        // with h 20 sets orow to 40.
        v->orow = s16(row - h / 2 > 0 ? row - h / 2 : 0);
        v->ocol = s16(col - w / 2 > 0 ? col - w / 2 : 0);
        paintclient(v->window, 0, 0, h - 1, w - 1);
    }
    Wgoto(v->window, row - v->orow, col - v->ocol);
}

void Vgetpos(int vs, int* row, int* col) {
    VSCREEN* v = get(vs);
    if (!v) return;
    if (row) *row = v->crow;
    if (col) *col = v->ccol;
}

void Vcursor(int vs, int mode) {
    VSCREEN* v = get(vs);
    if (v) Wcursor(v->window, mode);
}

void Vsize(int vs, int* rows, int* cols) {
    VSCREEN* v = get(vs);
    if (!v) return;
    if (rows) *rows = v->lastrow + 1;
    if (cols) *cols = v->lastcol + 1;
}

void Vorigin(int vs, int* row, int* col) {
    VSCREEN* v = get(vs);
    if (!v) return;
    if (row) *row = v->orow;
    if (col) *col = v->ocol;
}

int Vwindow(int vs) {
    VSCREEN* v = get(vs);
    return v ? v->window : -1;
}

int Vofwindow(int win) { return win >= 0 && win < MAXWIN ? winmap[win] : -1; }

// For a screen of more than VROWCHUNK rows this table covers only the first chunk; use Vrow to
// reach the others.
CELL** Vrows(int vs) {
    VSCREEN* v = get(vs);
    return v ? v->rows : nullptr;
}

CELL* Vrow(int vs, int row) {
    VSCREEN* v = get(vs);
    if (!v || row < 0 || row > v->lastrow) return nullptr;
    return rowref(v, row);
}

// Vnew hands this to Wnew as the window's paint routine. The rectangle is in window coordinates
// and is copied before clipping, so the caller's stays unchanged.
int Vpaint(int win, RECT* r) {
    if (!r) return 0;
    VSCREEN* v = get(Vofwindow(win));
    // Vdispose leaves the winmap entry in place, so the slot may by now hold another screen; this
    // test keeps that screen out of a window that is not its own.
    if (!v || v->window != win) return 0;
    int h, w;
    clientsize(v, &h, &w);
    RECT c = *r;
    if (c.top < 0) c.top = 0;
    if (c.left < 0) c.left = 0;
    if (c.bottom > h - 1) c.bottom = s16(h - 1);
    if (c.right > w - 1) c.right = s16(w - 1);
    if (c.top > c.bottom || c.left > c.right) return 0;
    int attr = Wframeattr(win);
    int vleft = c.left + v->ocol, vright = c.right + v->ocol;
    for (int wrow = c.top; wrow <= c.bottom; wrow++) {
        int vrow = wrow + v->orow;
        // Below the last array row the rest of the rectangle is blanked in one fill, which ends
        // the loop.
        if (vrow > v->lastrow) {
            RECT rest{s16(wrow), c.left, c.bottom, c.right};
            Wfill(win, &rest, ' ', attr);
            break;
        }
        int last = vright < v->lastcol ? vright : v->lastcol;
        if (vleft <= last) Wputcells(win, wrow, c.left, rowref(v, vrow) + vleft, last - vleft + 1);
        if (vright > v->lastcol) {
            // The blank part starts just past the array or at the left edge of the rectangle,
            // whichever is further right: with lastcol 39 and ocol 0, painting columns 30-59 draws
            // 30-39 and blanks 40-59.
            int from = (vleft > v->lastcol ? vleft : v->lastcol + 1) - v->ocol;
            RECT rest{s16(wrow), s16(from), s16(wrow), c.right};
            Wfill(win, &rest, ' ', attr);
        }
    }
    return 0;
}
