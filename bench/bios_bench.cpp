// DOS programs on the screen and keyboard, from vantor in an 80 x 25 pseudo-terminal
// with the default drives (C: the home folder): BIOSBNCH.COM (tests/dosprogs).
// - A program that rewrites the whole screen in video memory for 5 s: the bytes and
//   write calls sent to the terminal (goal: at most one write a frame, about 60 a
//   second, each no larger than a screen of changed cells), and the program's
//   instruction rate beside the engine's figure (about 950 M a second in a loop).
// - A key typed to a program that reads with 16h 00h and echoes by teletype, until the
//   character is on the terminal (goal: within one frame, 16.7 ms).
// - A program waiting for a key in 16h 00h, polling 16h 01h, in HLT, INT 28h, INT 2Fh
//   AX=1680h, and watching the key buffer (or the tick count) with no call at all: its
//   CPU time (the whole
//   process, every thread) over 3 s (goal: under 1% of a core).
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time of every thread of the process so far, in ns.
double cputime(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(e.path() / "schedstat");
        double run = 0;
        if (f >> run)
            ns += run;
    }
    return ns;
}

bool prompt(e2e::Term& t, int ms = 10000) {
    return t.waitFor([&] { return t.rowText(24) == "C>"; }, ms) && t.settle(60);
}

bool start(e2e::Term& t, const std::string& line) {
    t.send(line);
    if (!t.waitForRow(24, "C>" + line))
        return false;
    t.key(e2e::Key::Enter);
    return true;
}

const char* met(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main() {
    std::string root;
    std::string home = bench::homewith("/tmp/vantor-bench-bios", 0, &root);
    if (root.empty())
        return 1;
    fs::copy_file(std::string(BUILD_DIR) + "/dosprogs/BIOSBNCH.COM", home + "/BIOSBNCH.COM");

    e2e::Term t(bench::vantoropts(home));
    if (!t.started() || !prompt(t)) {
        std::printf("vantor did not start\n%s", t.dump().c_str());
        return 1;
    }

    // The screen rewritten for 5 s.
    uint64_t b0 = t.bytesRead();
    long w0 = bench::writes(t.pid());
    auto t0 = Clock::now();
    if (!start(t, "biosbnch R") || !prompt(t, 20000)) {
        std::printf("the rewriting program did not end\n%s", t.dump().c_str());
        return 1;
    }
    double secs = bench::since(t0) / 1e6;
    double bytes = static_cast<double>(t.bytesRead() - b0);
    double writes = static_cast<double>(bench::writes(t.pid()) - w0);
    unsigned screens = 0;
    for (int r = 0; r < 24 && !screens; ++r) {
        unsigned n = 0;
        std::string row = t.rowText(r);
        if (row.size() == 4 && std::sscanf(row.c_str(), "%4x", &n) == 1)
            screens = n;
    }
    double perwrite = writes > 0 ? bytes / writes : 0;
    std::printf("screen rewritten in video memory for 5 s (%.1f s with start and end):\n", secs);
    std::printf("  writes to the terminal: %.0f, %.1f a second (goal: at most one a frame, 60 a second): %s\n",
                writes, writes / secs, met(writes / secs <= 62));
    std::printf("  bytes: %.0f, %.0f a write (goal: no more than a screen of 2000 changed cells, 2600 bytes): %s\n",
                bytes, perwrite, met(perwrite <= 2600));
    std::printf("  program: %u screens, %.0f M instructions a second writing video memory "
                "(the engine's loop of no memory writes: about 950 M)\n",
                screens, screens * 8004.0 / 5.0 / 1e6);

    // Keys typed to a program reading with 16h 00h.
    if (!start(t, "biosbnch E") || !t.settle(200)) {
        std::printf("the echo program did not start\n%s", t.dump().c_str());
        return 1;
    }
    std::vector<double> lat;
    int row = t.cursorRow();
    std::string echoed;
    for (int i = 0; i < 3 * bench::ROUNDS; ++i) {
        char ch = static_cast<char>('a' + i % 26);
        echoed += ch;
        auto k0 = Clock::now();
        t.send(std::string(1, ch));
        if (!t.waitFor([&] { return t.rowText(row).find(echoed) != std::string::npos; }, 3000)) {
            std::printf("the key did not show\n%s", t.dump().c_str());
            return 1;
        }
        lat.push_back(bench::since(k0));
        t.settle(30);
    }
    t.key(e2e::Key::Esc);
    prompt(t);
    double worst = *std::max_element(lat.begin(), lat.end());
    std::printf("a key to a program in 16h 00h until it is on the terminal: %s ms, worst %.1f ms "
                "(goal: within one frame, 16.7 ms): %s\n",
                bench::spread(lat).c_str(), worst / 1000, met(bench::median(lat) <= 16700));

    // Programs that wait.
    struct Idle {
        char which;
        const char* what;
    } idles[] = {
        {'W', "waiting in 16h 00h"}, {'P', "polling 16h 01h"}, {'H', "in HLT"},
        {'I', "calling INT 28h"}, {'K', "calling INT 2Fh AX=1680h"},
        {'T', "watching the key buffer, no calls"},
        {'C', "watching the tick count, no calls"},
    };
    for (const Idle& k : idles) {
        t.send("cls\r");
        prompt(t);
        std::string line = std::string("biosbnch ") + k.which;
        if (!start(t, line) || !t.settle(300)) {
            std::printf("%s did not start\n", line.c_str());
            return 1;
        }
        double c0 = cputime(t.pid());
        auto i0 = Clock::now();
        t.pump(3000);
        while (bench::since(i0) < 3e6)
            t.pump(static_cast<int>((3e6 - bench::since(i0)) / 1000) + 1);
        double pct = (cputime(t.pid()) - c0) / (bench::since(i0) * 1000) * 100;
        t.send(" ");
        if (!prompt(t)) {
            std::printf("%s did not end on its key\n%s", line.c_str(), t.dump().c_str());
            return 1;
        }
        std::printf("a program %-34s %.2f%% of a core (goal: under 1%%): %s\n", k.what, pct,
                    met(pct < 1));
    }
    t.kill();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
