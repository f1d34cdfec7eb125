// Virtual screens: arrays of cells shown through one window each.
#pragma once
#include <cstddef>

#include "screen/cell.h"

struct VSCREEN {
    int16_t window;
    int16_t orow, ocol;    // origin
    int16_t lastrow, lastcol;
    int16_t crow, ccol;    // cursor
    CELL** rows;           // lastrow + 1 rows of lastcol + 1 cells each
};
static_assert(offsetof(VSCREEN, ccol) == 12 && offsetof(VSCREEN, rows) == 16, "seven 16-bit fields, then the row table");

enum { MAXVS = 25 };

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
int Vpaint(int win, RECT* r);
