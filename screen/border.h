// Borders: frameless windows that draw their own frame with writable edges.
#pragma once
#include <cstddef>

#include "screen/cell.h"

struct BORDER {
    int16_t window;   // -1 marks a free slot
    int16_t height;
    int16_t width;
    CELL* top;
    CELL* bottom;
    CELL* left;
    CELL* right;
    int16_t attr;
};
static_assert(offsetof(BORDER, top) == 8 && offsetof(BORDER, attr) == 40, "BORDER: three 16-bit fields, four edges, attribute");

enum { MAXBORDER = 10 };

void Binit();
void Bterm();
int Bnew(const RECT* r, int style, int attr);
void Bdispose(int b);
void Bwrite(int b, int row, int col, int count, const char* text, int attr);
int Bwindow(int b);
BORDER* wtob(int win);
int Bpaint(int win, RECT* r);
