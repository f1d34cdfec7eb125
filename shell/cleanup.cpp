// The one way the shell puts things back before it ends: Quit, EXIT, the hand-over exit,
// the out-of-memory screen and syserr all come through here.
#include "shell/cleanup.h"

#include <cstdint>

#include "machine/console.h"
#include "screen/border.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"

namespace {

int16_t incleanup = 0;

// End the screen layer: release the windows and leave a blank screen in light grey on
// black, the cursor on the bottom row with its start-up shape, the border black.
void endscreen() {
    Kterm();
    Bterm();
    if (Vactive()) Vterm();
}

}  // namespace

void cleanup() {
    // A fatal error raised while cleaning up comes back here: let it end the program.
    if (incleanup) return;
    incleanup = 1;

    // What the shell changed beside the screen is put back here, before the screen goes.

    endscreen();
    mach_update();

    incleanup = 0;
}
