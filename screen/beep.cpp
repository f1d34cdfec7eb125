// The shell's two speaker tones. Timer channel 2 runs at 1193182 Hz divided by the
// divisor (the tones are the terminal's bell, so only the pitch is kept).
//
// A tone never holds up the keys: it is sounded without waiting out its length, and
// while more keys are already waiting (a paste, a held key) only one tone sounds in a
// quarter of a second, so that a burst of refused keys gives one tone.
#include "screen/beep.h"

#include <time.h>

#include "machine/console/console.h"

namespace {

const long TIMERHZ = 1193182;
const long BURSTMS = 250;

long long nowms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void tone(long divisor) {
    static long long last = -BURSTMS;
    long long now = nowms();
    mach_readinput();
    if (mach_pendingkeys() > 0 && now - last < BURSTMS)
        return;
    last = now;
    mach_tone(static_cast<int>(TIMERHZ / divisor), 0);
}

}  // namespace

void beep() {
    tone(8000);
}

void errbeep() {
    tone(2000);
}
