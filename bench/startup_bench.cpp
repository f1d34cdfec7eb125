// Start-up: the time from starting vantor in an 80 x 25 pseudo-terminal until its first
// prompt is drawn, with the drive table users have (no DOSDRIVES: C: the home folder,
// D: the root, the host's PATH) and with drive C: only; the same for mc (with its
// panels, without a subshell) as the reference when it is installed (apt-get install
// mc). A start is over when the screen is ready and the program has written nothing
// more for a while: the figure is the time of its last byte, so neither is caught half
// drawn. Medians of interleaved runs on a temporary home folder.
// Goal: with the default drives, faster than mc and under 30 ms.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

enum { RUNS = 11 };
const double GOALMS = 30.0;

struct Setup {
    const char* what;
    e2e::Options opts;
    bool (*ready)(e2e::Term&);
    std::vector<double> ms;
    std::vector<double> bytes;
};

bool vantor_ready(e2e::Term& t) { return t.rowText(24) == "C>"; }

bool mc_ready(e2e::Term& t) {
    return t.rowText(24).find("Quit") != std::string::npos && t.contains("dir19") &&
           t.rowText(0).find("Left") != std::string::npos;
}

// One start; false when the program did not get ready.
bool once(Setup& s) {
    auto t0 = std::chrono::steady_clock::now();
    e2e::Term t(s.opts);
    if (!t.started())
        return false;
    double ms = bench::drawn(t, t0, [&] { return s.ready(t); });
    if (ms < 0)
        return false;
    s.ms.push_back(ms);
    s.bytes.push_back(static_cast<double>(t.bytesRead()));
    t.kill();
    return true;
}

}  // namespace

int main() {
    std::string root;
    std::string home = bench::homewith("/tmp/vantor-bench", 20, &root);
    if (root.empty())
        return 1;

    std::vector<Setup> setups;
    e2e::Options v = bench::vantoropts(home);
    setups.push_back({"vantor, default drives", v, vantor_ready, {}, {}});
    v.env.push_back("DOSDRIVES=C=" + home);
    setups.push_back({"vantor, drive C: only", v, vantor_ready, {}, {}});
    std::string mc = bench::findmc();
    if (!mc.empty()) {
        e2e::Options m = bench::mcopts(mc, home);
        setups.push_back({"mc, to its panels", m, mc_ready, {}, {}});
    }
    for (int i = 0; i < RUNS; i++)
        for (Setup& s : setups)
            if (!once(s)) {
                std::printf("%s: did not start\n", s.what);
                return 1;
            }
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("%-34s %10s %10s\n", "start to first prompt (median)", "ms", "bytes");
    for (Setup& s : setups)
        std::printf("%-34s %10.2f %10.0f\n", s.what, bench::median(s.ms), bench::median(s.bytes));
    if (mc.empty())
        std::printf("%-34s %10s\n", "mc", "(not installed: apt-get install mc)");
    double vd = bench::median(setups[0].ms);
    int missed = bench::goal("default drives under 30 ms", vd < GOALMS);
    if (!mc.empty()) {
        double m = bench::median(setups[2].ms);
        std::printf("ratio vantor / mc: default drives %.2f, drive C: only %.2f\n", vd / m,
                    bench::median(setups[1].ms) / m);
        missed += bench::goal("default drives faster than mc", vd < m);
    }
    return missed ? 1 : 0;
}
