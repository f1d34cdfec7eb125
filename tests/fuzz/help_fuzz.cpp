// HELP.VNT from anywhere: the help window over a file of any bytes, driven by a few
// keys the input chooses (its first byte says how many), then Esc.
#include <cstddef>
#include <cstdint>

#include "palette/palette.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "tests/fuzz/fuzzmachine.h"
#include "toolkit/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzmachine::start();
        Vinit();
        Kinit();
        Pinit(0);
        ready = true;
    }
    static const uint16_t KEYS[8] = {0x1C0D, 0x4800, 0x5000, 0x5100, 0x4900, 0x4700, 0x011B, 0x3920};
    std::vector<uint16_t> k;
    size_t n = size ? data[0] % 8 : 0;
    size_t at = 1;
    for (size_t i = 0; i < n && at < size; i++)
        k.push_back(KEYS[data[at++] % 8]);
    k.push_back(0x011B);
    if (at > size)
        at = size;
    fuzzmachine::writefile("HELP.VNT", data + at, size - at);
    static const char path[] = "C:\\HELP.VNT";
    helpreset();
    helppath = path;
    fuzzmachine::script(k);
    TKhelp("top");
    TKhelp("zz");
    helpreset();
    return 0;
}
