// The command screen and the output routines of the interpreter and the history.
#include "state/cmdscreen.h"

#include <cstdint>

#include "dos/syserr.h"
#include "screen/colors.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "state/shellstate.h"
#include "toolkit/message.h"

int promptlen = 0;
int cmdscreen = -1;
int cmdwin = -1;
int cmdlayout = LAYOUT_NONE;

namespace {

const char HINT[] = "If you're not sure how to use Vantor, press F1 for help.";
enum { HINTROW = 10, HINTCOL = 10 };

const RECT FULLRECT = {1, 0, 24, 79};    // the command screen over everything but the bar
const RECT STRIPRECT = {21, 0, 24, 79};  // under the directory or tree window
const RECT TYPERECT = {TYPEROW, 0, TYPEROW, CMDCOLS - 1};
const RECT WHOLE = {0, 0, CMDROWS - 1, CMDCOLS - 1};

int bgattr() { return curpalette ? curpalette[PAL_BACKGROUND] : 7; }

}  // namespace

void sweepscreen() {
    if (cmdscreen < 0)
        syserr("sweepscreen");
    Dsnap(Vrows(cmdscreen));
}

void setlayout(int force) {
    if (cmdscreen < 0) {
        cmdscreen = Vnew(CMDROWS, CMDCOLS, &FULLRECT, nullptr, bgattr());
        if (cmdscreen < 0)
            TKexhausted();
        cmdwin = Vwindow(cmdscreen);
        force = 1;
        sweepscreen();
        Vfill(cmdscreen, &TYPERECT, ' ', bgattr());
    }
    if (force || !(shellstate.screenflags & (SF_DIR | SF_TREE))) {
        if (cmdlayout != LAYOUT_FULL) {
            int row = 0, col = 0;
            Vgetpos(cmdscreen, &row, &col);
            Wplace(cmdwin, &FULLRECT);
            // Through the top-left corner and back, so that the view follows the cursor.
            Vgoto(cmdscreen, 0, 0);
            Vgoto(cmdscreen, row, col);
            cmdlayout = LAYOUT_FULL;
        }
    } else if (cmdlayout != LAYOUT_STRIP) {
        Wplace(cmdwin, &STRIPRECT);
        cmdlayout = LAYOUT_STRIP;
    }
}

void dosnewline() {
    Vscroll(cmdscreen, &WHOLE, 0, 1);
    Vfill(cmdscreen, &TYPERECT, ' ', bgattr());
    Vgoto(cmdscreen, TYPEROW, 0);
}

void hintline() {
    Vfill(cmdscreen, &WHOLE, ' ', bgattr());
    Vputs(cmdscreen, HINTROW, HINTCOL, VKEEP, HINT, hintattr);
}
