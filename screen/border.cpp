// Borders: a frameless window that draws a frame of its own, with the four edges kept
// as cell arrays that the owner may write titles, junctions and hints into.
#include "screen/border.h"

#include "dos/alloc.h"
#include "screen/window.h"
#include "dos/syserr.h"

namespace {

// The index into this table is the border number callers hold. A window of -1 marks a free slot,
// and the initialisers make that true even before Binit runs.
BORDER btab[MAXBORDER] = {
    {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0}, {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
    {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0}, {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
    {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0}, {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
    {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0}, {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
    {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0}, {-1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
};

// Double horizontal lines, single vertical lines, corners joining the two.
enum : uint8_t { HLINE = 0xCD, VLINE = 0xB3, TOPLEFT = 0xD5, TOPRIGHT = 0xB8, BOTLEFT = 0xD4, BOTRIGHT = 0xBE };

// Bnew passes h - 2 for the sides, which is 0 or -1 for a frame two or one rows high, so the count
// is clamped before it becomes an unsigned size.
CELL* edge(int n, uint8_t ch, uint8_t attr) {
    CELL* e = static_cast<CELL*>(zalloc(static_cast<unsigned>((n > 0 ? n : 0) * sizeof(CELL))));
    for (int i = 0; i < n; i++) e[i] = CELL{ch, attr};
    return e;
}

int16_t s16(int v) { return static_cast<int16_t>(v); }

}  // namespace

// Slots are marked free without releasing their edges or windows, so this belongs before the first
// Bnew.
void Binit() {
    for (auto& b : btab) b.window = -1;
}

void Bterm() {}

// A null or empty rectangle gives -1, but a full table goes to syserr, and that is tested first.
int Bnew(const RECT* r, int /*style*/, int attr) {
    int n = 0;
    while (n < MAXBORDER && btab[n].window != -1) n++;
    if (n >= MAXBORDER) syserr("too many borders");
    if (!r) return -1;
    int h = r->bottom - r->top + 1, w = r->right - r->left + 1;
    if (h <= 0 || w <= 0) return -1;
    BORDER& b = btab[n];
    uint8_t a = static_cast<uint8_t>(attr);
    b.height = s16(h);
    b.width = s16(w);
    b.top = edge(w, HLINE, a);
    b.bottom = edge(w, HLINE, a);
    // The corners belong to the top and bottom edges, so the sides hold rows 1 to h - 2 at index
    // row - 1: a frame 5 rows high has 3 cells per side.
    b.left = edge(h - 2, VLINE, a);
    b.right = edge(h - 2, VLINE, a);
    b.top[0].ch = TOPLEFT;
    b.top[w - 1].ch = TOPRIGHT;
    b.bottom[0].ch = BOTLEFT;
    b.bottom[w - 1].ch = BOTRIGHT;
    b.attr = s16(attr);
    // Bpaint finds its border by window number through wtob, so the sizes, the edges and this
    // number must be stored before anything is painted.
    b.window = s16(Wnew(Bpaint));
    Wframe(b.window, 0, attr, nullptr);
    Wplace(b.window, r);
    Wcursor(b.window, 0);
    RECT all = ALLRECT;
    Bpaint(b.window, &all);
    return n;
}

void Bdispose(int n) {
    if (n < 0 || n >= MAXBORDER) syserr("Bdispose");
    BORDER& b = btab[n];
    if (b.window == -1) return;
    dfree(b.top);
    dfree(b.bottom);
    dfree(b.left);
    dfree(b.right);
    b.top = b.bottom = b.left = b.right = nullptr;
    int win = b.window;
    b.window = -1;
    Wdispose(win);
}

// Text is stored in the edge array and then painted from there, so later repaints show it again.
void Bwrite(int n, int row, int col, int count, const char* text, int attr) {
    if (n < 0 || n >= MAXBORDER) syserr("Bwrite");
    BORDER& b = btab[n];
    if (b.window == -1 || !text) return;
    uint8_t a = static_cast<uint8_t>(attr);
    if (row == 0 || row == b.height - 1) {
        CELL* e = row == 0 ? b.top : b.bottom;
        for (int i = 0; i < count && text[i]; i++) {
            int c = col + i;
            // Characters left of column 0 are dropped, not shifted: "Title" at column -2 stores
            // "tle" from column 0.
            if (c >= 0 && c < b.width) e[c] = CELL{static_cast<uint8_t>(text[i]), a};
        }
    } else if (col == 0 || col == b.width - 1) {
        if (row >= 1 && row <= b.height - 2 && text[0]) {
            CELL* e = col == 0 ? b.left : b.right;
            e[row - 1] = CELL{static_cast<uint8_t>(text[0]), a};
        }
    } else {
        return;  // the interior is always blank
    }
    // A huge count such as 9999 is cut to the border's width before the narrowing to 16 bits;
    // Bpaint clips what still sticks out.
    int right = count > b.width ? col + b.width : col + count - 1;
    RECT r{s16(row), s16(col), s16(row), s16(right)};
    Bpaint(b.window, &r);
}

int Bwindow(int n) { return n >= 0 && n < MAXBORDER ? btab[n].window : -1; }

BORDER* wtob(int win) {
    // Free slots hold -1, so without this test -1 would match one of them.
    if (win < 0) return nullptr;
    for (auto& b : btab)
        if (b.window == win) return &b;
    return nullptr;
}

int Bpaint(int win, RECT* r) {
    BORDER* b = wtob(win);
    if (!b) syserr("border.c, wtob");
    if (!r) return 0;
    // The interior has no cells of its own: the rectangle is blanked first and the edges are drawn
    // over it.
    Wfill(win, r, ' ', b->attr);
    int t = r->top < 0 ? 0 : r->top, l = r->left < 0 ? 0 : r->left;
    int bt = r->bottom > b->height - 1 ? b->height - 1 : r->bottom;
    int rt = r->right > b->width - 1 ? b->width - 1 : r->right;
    if (t > bt || l > rt) return 0;
    if (t == 0) Wputcells(win, 0, l, b->top + l, rt - l + 1);
    if (bt == b->height - 1) Wputcells(win, b->height - 1, l, b->bottom + l, rt - l + 1);
    int r1 = t > 1 ? t : 1, r2 = bt < b->height - 2 ? bt : b->height - 2;
    if (l == 0)
        for (int row = r1; row <= r2; row++) Wputcells(win, row, 0, b->left + row - 1, 1);
    if (rt == b->width - 1)
        for (int row = r1; row <= r2; row++) Wputcells(win, row, b->width - 1, b->right + row - 1, 1);
    return 0;
}
