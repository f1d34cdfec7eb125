// What the terminal's terminfo entry (libtinfo) says it can do: colours, the alternate
// screen, line drawing, cursor shapes, cursor addressing. Asked once
// per TERM; nothing is written to the terminal.
#pragma once
#include <cstddef>

struct TermCaps {
    bool known;        // terminfo has an entry for TERM
    bool addressing;   // the cursor can be moved anywhere (cup)
    int colours;       // the colours it shows (0: none)
    bool altscreen;    // it has an alternate screen (smcup and rmcup)
    bool linedrawing;  // the DEC line-drawing set (acsc)
    bool shapes;       // cursor shapes (Ss, the DECSCUSR of xterm's kind)
    // The strings that take and give back the alternate screen, with their padding
    // done; empty when it has none.
    char smcup[48];
    char rmcup[48];
};

// The capabilities of the terminal named term (null or empty: none known). A TERM that
// terminfo has no entry for (known false) is taken as one that follows xterm.
TermCaps terminfo_caps(const char* term);
