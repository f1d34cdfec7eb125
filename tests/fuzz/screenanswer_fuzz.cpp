// The screen answer of the machine's pseudo-terminal taken out of any bytes a terminal
// might send, cut into reads at the points the input's first byte chooses: only whole,
// well-formed answers are taken, and only the answer and the cursor report leave the
// bytes (what is left is never longer than what came).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/console/screenanswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t step = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t n = size - 1;
    std::string in;
    ScreenAnswer a;
    size_t fed = 0;
    for (size_t at = 0; at < n; at += step) {
        size_t len = n - at < step ? n - at : step;
        in.append(bytes + at, len);
        fed += len;
        bool done = screenanswer_take(in, &a);
        if (in.size() > fed)
            std::abort();
        if (a.got && (a.row < 0 || a.row >= 25 || a.col < 0 || a.col >= 80))
            std::abort();
        if (done)
            break;
    }
    return 0;
}
