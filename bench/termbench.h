// What the benchmarks that run programs in a pseudo-terminal share: the moment a
// program's drawing ended, the default drive table, write counts from /proc.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/harness/harness.h"

namespace bench {

// Wait until ready() holds, then until the terminal has been quiet for quietMs; the time
// of the last byte the program wrote, in ms after t0, or -1 when ready() never held. So
// a program caught half drawn is not taken for ready: the figure is when it finished.
template <class Ready>
double drawn(e2e::Term& t, std::chrono::steady_clock::time_point t0, Ready ready,
             int quietMs = 60, int timeoutMs = 10000) {
    using C = std::chrono::steady_clock;
    auto last = t0;
    auto give_up = t0 + std::chrono::milliseconds(timeoutMs);
    bool ok = ready();
    for (;;) {
        if (t.pump(ok ? quietMs : 5) > 0) {
            last = C::now();
            ok = ready();
            continue;
        }
        if (ok)
            break;   // ready, and nothing more came for quietMs
        ok = ready();
        if (C::now() > give_up)
            return -1;
    }
    return std::chrono::duration<double, std::milli>(last - t0).count();
}

// Write calls the process has made so far (all kinds), from /proc; -1 when unknown.
inline long writes(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/io");
    std::string k;
    long v;
    while (f >> k >> v)
        if (k == "syscw:")
            return v;
    return -1;
}

}  // namespace bench
