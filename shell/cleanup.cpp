// The one way the shell puts things back before it ends: Quit, EXIT, the hand-over exit,
// the out-of-memory screen and syserr all come through here.
#include "shell/cleanup.h"

#include <cstdint>

#include "machine/console/console.h"
#include "screen/border.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"

namespace {

int16_t incleanup = 0;

}  // namespace

void cleanup() {
    // A fatal error raised while cleaning up comes back here: stop at once, leaving the
    // screen as it is (the machine still gives the terminal back).
    if (incleanup) {
        mach_errout("Recursive call to cleanup()\n");
        mach_exit(1);
    }
    incleanup = 1;

    // The keyboard and the borders have nothing to release; ending the screen layer
    // frees the windows and leaves a blank screen in light grey on black, the border
    // black and the cursor on the bottom row.
    Kterm();
    Bterm();
    if (Vactive())
        Vterm();
    mach_update();

    incleanup = 0;
}
