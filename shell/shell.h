// The shell's entry, its command screen, the main key loop and the typing line.
//
// The command screen is one 25 x 80 virtual screen holding what DOS commands and
// programs have written; its bottom row is the typing line with the DOS prompt. Its
// window covers screen rows 1-24 (cmdlayout 1) or, while the directory or tree window
// is shown, only rows 21-24 (cmdlayout 2).
#pragma once

enum {
    TYPELEN = 130,   // bytes of the typing buffer
    CMDROWS = 25,
    CMDCOLS = 80,
    TYPEROW = 24,    // the typing line's row on the command screen
};

// Layouts of the command screen's window.
enum { LAYOUT_NONE = 0, LAYOUT_FULL = 1, LAYOUT_STRIP = 2 };

extern char* typeline;   // the command line being typed (TYPELEN bytes, zero-filled)
extern int promptlen;    // columns the DOS prompt took when it was last drawn
extern int cmdscreen;    // virtual screen of the command screen, -1 before it exists
extern int cmdwin;       // its window
extern int cmdlayout;    // LAYOUT_*

// Start-up in its fixed order, up to the first prompt.
void shellstart();
// The main loop: one key at a time, for ever.
[[noreturn]] void shellloop();

// Run a command line as if typed: 0 when refused (a search is in progress), 1 when run.
int runline(const char* line, int draw);
// The run itself: the command screen over rows 1-24, the history, the interpreter, and
// the screen brought back afterwards. Returns 1.
int runcmd(const char* line);

void setlayout(int force);   // create the command screen on first use, place its window
void sweepscreen();          // take the physical screen into the command screen
void dosnewline();           // scroll the command screen up a row, cursor to row 24
void showprompt(int draw);   // raise the command screen; draw the prompt (1) or not (0)
void chkdrive();             // fall back to drive A when the current drive has gone
void quitask();              // the Quit command
void breakhook(int on);      // install (1) or remove (0) the Ctrl-Break handler
void hintline();             // clear the command screen and show the start-up hint
void getcurdir();            // refresh curdrive and curdir of shellstate from DOS
