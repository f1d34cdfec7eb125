// Small pieces the benchmarks share: timing, the median of runs, and a temporary drive
// C: with a home folder for a run of the shell.
#pragma once
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Microseconds since t0.
inline double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A fresh folder under /tmp (prefix-XXXXXX) holding c/ and home/; empty on failure.
inline std::string tempdrives(const std::string& prefix, std::string* drivec, std::string* home) {
    std::string tmpl = prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return "";
    }
    *drivec = tmpl + "/c";
    *home = tmpl + "/home";
    std::filesystem::create_directories(*drivec);
    std::filesystem::create_directories(*home);
    return tmpl;
}

// A pseudo-terminal of 80 x 25; false on failure.
inline bool pty80x25(int* master, int* slave) {
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    return openpty(master, slave, nullptr, nullptr, &ws) == 0;
}

// The ratio of two medians and whether a goal holds, printed the same way by every
// benchmark: "goal: <what>: met" or "... MISSED". Returns 1 when missed.
inline int goal(const char* what, bool met) {
    std::printf("goal: %s: %s\n", what, met ? "met" : "MISSED");
    return met ? 0 : 1;
}

}  // namespace bench
