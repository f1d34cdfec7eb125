// The display: the 25 x 80 shadow buffer, its dirty range and the copy to video memory;
// the video BIOS wrappers; the curtain.
#pragma once
#include "screen/cell.h"

void Dinit();
void Dterm();
int Drows();
int Dcols();
void Dputs(int row, int col, int count, const char* text, int attr);
void Dputcells(int row, int col, const CELL* cells, int count);
void Dfill(const RECT* r, int ch, int attr);
int Dscroll(const RECT* r, int dir, int count);
void Dflush();
void Dflushstatus();
void Dgoto(int row, int col);
void Dcursor(int on);
void Dcursorshape(int start, int end);
void Dsnap(CELL** rows);  // rows: 25 row buffers of 80 cells, or null
void Dcurtain(int ch, int attr);
void Dreveal();
void Dbeep();

// Shadow buffer access for the layers above and for tests.
CELL* Dbuffer();          // 2000 cells
// 1 when video memory holds other than what the display put there (a resident
// program's pop-up left its own screen), outside what waits to be flushed.
int Dchanged();
int Ddirty(int* low, int* high);  // 1 and the cell range if dirty

// The video-memory copy: to_screen != 0 copies shadow cells [offset, offset+cells) to
// video memory, 0 copies video memory into the shadow buffer.
void vidcopy(int offset, int cells, int to_screen);

// Video BIOS wrappers.
void vsetmode(int mode);
int vgetmode(int* mode, int* cols, int* page);  // each pointer may be null; returns the mode
void vsetcursor(int start, int end);
void vsetpos(int row, int col);
void vgetcursor(int* row, int* col, int* start, int* end);  // each pointer may be null
void vsetpage(int page);
void vsetborder(int colour);
void vputc(int ch);
// -> the raw equipment word; each pointer may be null. videomode is bits 4-5 (1: 40
// columns colour, 2: 80 columns colour, 3: 80 columns monochrome); columns and mono follow
// from it; floppies is bits 6-7 plus 1.
unsigned equipment(int* printers, int* serial, int* floppies, int* videomode, int* columns, int* mono, int* coproc);

// Cursor shapes for the entry fields: Chalf is chosen by the video mode (monochrome 7-13,
// colour 4-7); Cblock is scan lines 0-14.
void Chalf(int* start, int* end);
enum { CBLOCK_START = 0, CBLOCK_END = 14 };
