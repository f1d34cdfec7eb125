// The colours every drawing takes: the 13 colour usages and the current palette, an
// attribute per usage. The palettes' choice, file and editor are in palette/.
#pragma once
#include <cstdint>

// Colour usages: every attribute the shell draws with is curpalette[usage].
enum {
    PAL_BACKGROUND = 0,  // "Background"
    PAL_TYPING = 1,      // "Typing Area"
    PAL_TYPED = 2,       // "Typed Text"
    PAL_MENUBAR = 3,     // "Menu Bar"
    PAL_MENUITEM = 4,    // "Menu Item"
    PAL_UNAVAIL = 5,     // "Unavailable Item"
    PAL_HELP = 6,        // "Help Window"
    PAL_INFO = 7,        // "Info Window"
    PAL_DIALOG = 8,      // "Dialog Window"
    PAL_ERROR = 9,       // "Error Window"
    PAL_PRIMARY = 10,    // "Primary Window"
    PAL_HIGHLIGHT = 11,  // "Primary Highlight"
    PAL_FRAME = 12,      // "Primary Frame"
    PAL_USAGES = 13
};

// One palette: an attribute per colour usage.
typedef int16_t PALETTE[PAL_USAGES];
static_assert(sizeof(PALETTE) == 26, "a palette is 13 16-bit words");

// Palette numbers.
enum { PAL_MONO = 0, PAL_COLOR = 1, PAL_GREY = 2, PAL_COUNT = 3 };

extern PALETTE palettes[PAL_COUNT];  // the three palettes
extern int16_t* curpalette;          // palettes[palnum]
extern int palnum;                   // 0 monochrome, 1 full colour, 2 grey-scale
extern int hintattr;                 // Background, intensified on monochrome
extern int brightattr;               // Primary Window, intensified on monochrome

