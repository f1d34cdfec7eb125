// The guide's reading of PROMPT at installation: any text gives a pattern that fits its
// table, or the refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "guide/install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string p(reinterpret_cast<const char*>(data), size);
    uint8_t out[PAT_MAX];
    int len = -1;
    int r = kelda_promptpat(p.c_str(), out, &len);
    if (r != 0 && r != -1)
        __builtin_trap();
    if (r == 0 && (len < 0 || len > PAT_MAX))
        __builtin_trap();
    return 0;
}
