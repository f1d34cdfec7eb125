// What the benchmarks that run programs in a pseudo-terminal share: the moment a
// program's drawing ended, the default drive table, write counts from /proc.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/benchutil.h"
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

// mc's path, or "" when it is not installed.
inline std::string findmc() {
    for (const char* p : {"/usr/bin/mc", "/usr/local/bin/mc"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// A temporary home folder holding folders dir0 ... dir<n-1>; the whole temporary tree
// in *root (empty on failure).
inline std::string homewith(const std::string& prefix, int n, std::string* root) {
    std::string drivec, home;
    *root = tempdrives(prefix, &drivec, &home);
    for (int i = 0; !root->empty() && i < n; i++)
        std::filesystem::create_directories(home + "/dir" + std::to_string(i));
    return home;
}

// vantor started in home with the default drive table (no DOSDRIVES: C: the home
// folder, D: the root, the host's PATH), or mc with both panels on home.
inline e2e::Options vantoropts(const std::string& home) {
    e2e::Options v;
    v.argv = {e2e::built("vantor")};
    v.cwd = home;
    v.cleanEnv = true;   // PATH and HOME: the host's PATH
    v.env = {"HOME=" + home, "FULLCOLOR=y"};
    return v;
}
inline e2e::Options mcopts(const std::string& mc, const std::string& home) {
    e2e::Options m;
    m.argv = {mc, "-u", home, home};
    m.cwd = home;
    m.cleanEnv = true;
    m.env = {"HOME=" + home};
    return m;
}

}  // namespace bench
