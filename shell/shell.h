// The shell's entry, the main key loop and the typing line, over the command screen
// (state/cmdscreen.h).
#pragma once
#include "state/cmdscreen.h"

enum {
    TYPELEN = 130,   // bytes of the typing buffer
};

extern char* typeline;   // the command line being typed (TYPELEN bytes, zero-filled)

// Start-up in its fixed order, up to the first prompt.
void shellstart();
// The main loop: one key at a time, for ever.
[[noreturn]] void shellloop();

// Run a command line as if typed: 0 when refused (a search is in progress), 1 when run.
int runline(const char* line, int draw);
// The run itself: the command screen over rows 1-24, the history, the interpreter, and
// the screen brought back afterwards. Returns 1.
int runcmd(const char* line);

void showprompt(int draw);   // raise the command screen; draw the prompt (1) or not (0)
void chkdrive();             // fall back to drive A when the current drive has gone
void quitask();              // the Quit command
void breakhook(int on);      // install (1) or remove (0) the Ctrl-Break handler
void getcurdir();            // refresh curdrive and curdir of shellstate from DOS
