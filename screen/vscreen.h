// Virtual screens: arrays of cells shown through one window each.
#pragma once
#include <cstddef>

#include "screen/cell.h"

struct VSCREEN {
    int16_t window;
    int16_t orow, ocol;    // origin
    int16_t lastrow, lastcol;
    int16_t crow, ccol;    // cursor
    CELL** rows;           // lastrow + 1 rows of lastcol + 1 cells each (the first VROWCHUNK)
    CELL*** chunks;        // a tall screen's row table in blocks of VROWCHUNK rows, or null
};
static_assert(offsetof(VSCREEN, ccol) == 12 && offsetof(VSCREEN, rows) == 16, "seven 16-bit fields, then the row table");

// A virtual screen has at most VMAXROWS rows (a signed 16-bit count). The row table of
// a taller screen than VROWCHUNK rows is kept in blocks of VROWCHUNK rows, each within
// the allocator's largest block; Vrows then lends only the first of them, and Vrow
// reaches every row.
enum { MAXVS = 25, VMAXROWS = 32767, VROWCHUNK = 4096 };

void Vinit();
void Vterm();
int Vactive();  // 1 between Vinit and Vterm
int Vnew(int rows, int cols, const RECT* r, const char* title, int attr);
void Vdispose(int vs);
void Vputs(int vs, int row, int col, int width, const char* text, int attr);
void Vfill(int vs, const RECT* r, int ch, int attr);
void Vscroll(int vs, const RECT* r, int dir, int count);
void Vpan(int win, int dir, int count);
void Vgoto(int vs, int row, int col);
void Vgetpos(int vs, int* row, int* col);
void Vcursor(int vs, int mode);
void Vsize(int vs, int* rows, int* cols);
void Vorigin(int vs, int* row, int* col);
int Vwindow(int vs);
int Vofwindow(int win);
CELL** Vrows(int vs);
CELL* Vrow(int vs, int row);   // row of the array, or null outside it
int Vpaint(int win, RECT* r);
