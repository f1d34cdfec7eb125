// The command screen: one 25 x 80 virtual screen holding what DOS commands and programs
// have written; its bottom row is the typing line with the DOS prompt. Its window
// covers screen rows 1-24 (LAYOUT_FULL) or, while the directory or tree window is
// shown, only rows 21-24 (LAYOUT_STRIP). The interpreter and the history write here.
#pragma once

enum {
    CMDROWS = 25,
    CMDCOLS = 80,
    TYPEROW = 24,    // the typing line's row on the command screen
};

// Layouts of the command screen's window.
enum { LAYOUT_NONE = 0, LAYOUT_FULL = 1, LAYOUT_STRIP = 2 };

extern int promptlen;    // columns the DOS prompt took when it was last drawn
extern int cmdscreen;    // virtual screen of the command screen, -1 before it exists
extern int cmdwin;       // its window
extern int cmdlayout;    // LAYOUT_*

void setlayout(int force);   // create the command screen on first use, place its window
void sweepscreen();          // take the physical screen into the command screen
void dosnewline();           // scroll the command screen up a row, cursor to row 24
void hintline();             // clear the command screen and show the start-up hint
