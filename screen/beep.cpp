// The shell's two speaker tones. Timer channel 2 runs at 1193182 Hz divided by the
// divisor (the tones are the terminal's bell, so only the pitch is kept).
//
// A tone never holds up the keys: it is sounded without waiting out its length, and
// while more keys are already waiting (a paste, a held key) it is left out, so that a
// burst of refused keys gives one tone, for its last key.
#include "screen/beep.h"
#include "machine/console/console.h"

namespace {

const long TIMERHZ = 1193182;

void tone(long divisor) {
    mach_readinput();
    if (mach_pendingkeys() > 0)
        return;
    mach_tone(static_cast<int>(TIMERHZ / divisor), 0);
}

}  // namespace

void beep() {
    tone(8000);
}

void errbeep() {
    tone(2000);
}
