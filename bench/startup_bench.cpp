// Start-up: the time from starting vantor in an 80 x 25 pseudo-terminal until its first
// prompt is on the screen, and the bytes the terminal received until then; the same
// figures for mc (started with its panels, without a subshell) as the reference, when
// it is installed (apt-get install mc). Medians of several runs on a temporary drive.
// Goal: faster than mc, and under 30 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

enum { RUNS = 9 };
const double GOALMS = 30.0;

struct Figures {
    double ms = -1;
    uint64_t bytes = 0;
};

// One start: the time until ready() holds, and the bytes read by then.
template <class Ready>
Figures once(const e2e::Options& o, Ready ready) {
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    e2e::Term t(o);
    if (!t.started())
        return f;
    if (!t.waitFor([&] { return ready(t); }, 10000))
        return f;
    auto t1 = std::chrono::steady_clock::now();
    f.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    f.bytes = t.bytesRead();
    t.kill();
    return f;
}

template <class Ready>
Figures median(const e2e::Options& o, Ready ready) {
    std::vector<Figures> all;
    for (int i = 0; i < RUNS; i++) {
        Figures f = once(o, ready);
        if (f.ms < 0)
            return f;
        all.push_back(f);
    }
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

std::string findmc() {
    for (const char* p : {"/usr/bin/mc", "/usr/local/bin/mc"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

}  // namespace

int main() {
    std::string drivec, home;
    std::string root = bench::tempdrives("/tmp/vantor-bench", &drivec, &home);
    if (root.empty())
        return 1;
    for (int i = 0; i < 20; i++)
        fs::create_directories(drivec + "/dir" + std::to_string(i));

    e2e::Options v;
    v.argv = {e2e::built("vantor")};
    v.cwd = drivec;
    v.cleanEnv = true;
    v.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec, "FULLCOLOR=y"};
    Figures fv = median(v, [](e2e::Term& t) { return t.rowText(24) == "C>"; });

    std::printf("%-34s %10s %10s\n", "", "ms", "bytes");
    if (fv.ms < 0) {
        std::printf("vantor did not start\n");
        return 1;
    }
    std::printf("%-34s %10.2f %10llu\n", "vantor: start to first prompt", fv.ms,
                static_cast<unsigned long long>(fv.bytes));

    int missed = fv.ms < GOALMS ? 0 : 1;
    std::string mc = findmc();
    if (mc.empty()) {
        std::printf("%-34s %10s\n", "mc: start to its panels", "(mc not installed)");
    } else {
        e2e::Options m;
        m.argv = {mc, "-u", drivec, drivec};
        m.cwd = drivec;
        m.cleanEnv = true;
        m.env = {"HOME=" + home};
        // Ready when the panels and the key bar are drawn.
        Figures fm = median(m, [](e2e::Term& t) {
            return t.rowText(24).find("Quit") != std::string::npos && t.contains("dir19");
        });
        if (fm.ms < 0) {
            std::printf("%-34s %10s\n", "mc: start to its panels", "(did not start)");
        } else {
            std::printf("%-34s %10.2f %10llu\n", "mc: start to its panels", fm.ms,
                        static_cast<unsigned long long>(fm.bytes));
            if (fv.ms >= fm.ms)
                missed++;
        }
    }
    std::printf("goal: under %.0f ms and faster than mc: %s\n", GOALMS, missed ? "MISSED" : "met");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
