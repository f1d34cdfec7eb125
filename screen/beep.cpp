// The shell's two speaker tones. Timer channel 2 runs at 1193182 Hz divided by the
// divisor; a delay unit of the idle loop is taken as 10 ms.
#include "screen/beep.h"
#include "machine/console/console.h"

namespace {

const long TIMERHZ = 1193182;
const int UNITMS = 10;

void tone(long divisor, int units) {
    mach_tone(static_cast<int>(TIMERHZ / divisor), units * UNITMS);
}

}  // namespace

void beep() {
    tone(8000, 7);
}

void errbeep() {
    tone(2000, 3);
}
