// Overlapping windows over the display.
#pragma once
#include <cstddef>

#include "screen/cell.h"

using PAINTFN = int (*)(int win, RECT* r);

struct WINDOW {
    RECT rect;        // outer rectangle on the screen, clipped to it
    RECT saverect;    // rectangle before zooming
    int16_t style;    // 0 none, 1 double on top / single below, 2 single, 3 double, 4 blank
    int16_t attr;     // frame attribute
    char* title;      // own copy, or null
    int16_t savestyle;
    int16_t zoomed;
    int16_t crow, ccol;
    int16_t cmode;
    PAINTFN paint;
};
static_assert(offsetof(WINDOW, style) == 16 && offsetof(WINDOW, attr) == 18 && offsetof(WINDOW, savestyle) == 32 &&
                  offsetof(WINDOW, cmode) == 40,
              "WINDOW: two rectangles, 16-bit style and attribute, title, then 16-bit fields");

enum { MAXWIN = 25 };

void Winit();
void Wterm();
int Wnew(PAINTFN paint);
void Wdispose(int win);
void Wplace(int win, const RECT* r);
void Wtop(int win);
void Whide(int win);
int Wtopmost();
void Wframe(int win, int style, int attr, const char* title);
void Wrect(int win, RECT* r, int outer);
void Wputs(int win, int row, int col, int count, const char* text, int attr);
void Wputcells(int win, int row, int col, const CELL* cells, int count);
void Wfill(int win, const RECT* r, int ch, int attr);
void Whline(int win, int row, int c1, int c2, int ch, int attr);
void Wvline(int win, int r1, int r2, int col, int ch, int attr);
void Wdrawframe(int win, const RECT* r);
int Wscroll(int win, const RECT* r, int dir, int count);
void Wgoto(int win, int row, int col);
void Wcursor(int win, int mode);
int Wframeattr(int win);
void Wrepair(const RECT* r);

// For the layers above and tests.
WINDOW* Wget(int win);         // record, or null
int Wowner(int row, int col);  // ownership map entry
int Wshown(int win);           // 1 if in the stack
