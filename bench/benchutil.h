// Small pieces the benchmarks share: timing, the median of runs, and a temporary drive
// C: with a home folder for a run of the shell.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Rounds of interleaved runs every benchmark of what users meet takes at least.
enum { ROUNDS = 7 };

// "median (range low-high)" of figures in one unit, scaled by div (1000: us to ms).
inline std::string spread(const std::vector<double>& v, double div = 1000, int digits = 1) {
    if (v.empty())
        return "(no runs)";
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f (range %.*f-%.*f)", digits, median(s) / div, digits,
                  s.front() / div, digits, s.back() / div);
    return buf;
}

// A program run as a process to its end, its output thrown away: microseconds, or -1
// when it could not run or failed.
inline double process(const std::vector<std::string>& argv, const std::string& cwd = "") {
    std::vector<char*> a;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execvp(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    double us = since(t0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? us : -1;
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
