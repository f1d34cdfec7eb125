// PALETTES.CFG of any length and content, read at start-up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palette/palette.h"
#include "screen/vscreen.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    static PALETTE initial[PAL_COUNT];
    if (!ready) {
        fuzzmachine::start();
        Vinit();
        std::memcpy(initial, palettes, sizeof initial);
        ready = true;
    }
    // Each run starts from the palettes saved right after Vinit on the first call. What one
    // input's file changed cannot reach the next run, and a failure depends on its own input
    // alone.
    std::memcpy(palettes, initial, sizeof initial);
    fuzzmachine::writefile("PALETTES.CFG", data, size);
    fuzzmachine::script({});
    Pload();
    Pchoose(0);
    return 0;
}
