// CPU time of a full-screen update: Dflush of a completely changed shadow buffer into
// video memory, plus the machine's render of that screen for the terminal.
// Goal: under 50 microseconds per full screen.
#include <time.h>

#include <cstdio>
#include <string>

#include "machine/console/console.h"
#include "machine/console/render.h"
#include "screen/display.h"

namespace {

double cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// A screen of mixed text and colours, different for each frame so that every cell
// changes.
void compose(int frame) {
    CELL* s = Dbuffer();
    for (int i = 0; i < 2000; i++) {
        int row = i / 80;
        s[i].ch = static_cast<uint8_t>(' ' + (i * 7 + frame) % 95);
        s[i].attr = static_cast<uint8_t>(((row + frame) % 7 + 1) << 4 | ((i / 9 + frame) % 15 + 1));
    }
    // The first and the last row written through the display: the dirty range then
    // spans the whole screen, as after any full-screen redraw.
    Dputcells(0, 0, s, 80);
    Dputcells(24, 0, s + 24 * 80, 80);
}

}  // namespace

int main() {
    mach_start(MACH_HEADLESS);
    Dinit();
    Renderer rend;
    rend.set_size(80, 25);
    std::string out;
    out.reserve(1 << 16);

    const int frames = 4000;
    double flush = 0, render = 0;
    size_t bytes = 0;
    for (int f = 0; f < frames + 100; f++) {
        compose(f);
        double t0 = cpu_us();
        Dflush();
        double t1 = cpu_us();
        out.clear();
        RenderInput in{vram(), 24, 0, 0, 14, true, 3};
        rend.render(in, out);
        double t2 = cpu_us();
        if (f < 100) continue;  // warm-up
        flush += t1 - t0;
        render += t2 - t1;
        bytes += out.size();
    }
    std::printf("Dflush of a full screen:          %8.2f us\n", flush / frames);
    std::printf("render of that screen:            %8.2f us (%zu bytes)\n", render / frames, bytes / frames);
    std::printf("Dflush + render, full screen:     %8.2f us (goal < 50 us)\n", (flush + render) / frames);
    return 0;
}
