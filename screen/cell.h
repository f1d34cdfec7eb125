// Screen cells and rectangles, shared by every layer of the screen.
#pragma once
#include <cstdint>

// One screen cell: the character (code page 437), then the attribute, exactly as in
// text-mode video memory.
struct CELL {
    uint8_t ch;
    uint8_t attr;
};
static_assert(sizeof(CELL) == 2, "CELL must be two bytes");

// Top, left, bottom, right; both corners inclusive.
struct RECT {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(RECT) == 8, "RECT must be four 16-bit integers");

enum { VKEEP = 9999 };
extern RECT ALLRECT;  // {0, 0, VKEEP, VKEEP}: a whole window

// Direction codes for scrolling and panning.
enum { DIR_UP = 0, DIR_DOWN = 1, DIR_LEFT = 2, DIR_RIGHT = 3 };
