// DOS programs on the screen and keyboard, from vantor in an 80 x 25 pseudo-terminal
// with the default drives (C: the home folder): BIOSBNCH.COM (tests/dosprogs).
// - A program that rewrites the whole screen in video memory for 5 s: the bytes and
//   write calls sent to the terminal (goal: at most one write a frame, about 60 a
//   second, each no larger than a screen of changed cells), and the program's
//   instruction rate (goal: 100 M a second) beside the engine's figure (about 950 M a
//   second in a loop that writes no memory).
// - A key typed to a program that reads with 16h 00h and echoes by teletype, until the
//   character is on the terminal (goal: within one frame, 16.7 ms).
// - A busy program that calls nothing for 2 s, with an INT 1Ch handler: the ticks it
//   gets (goal: 18.2 a second) and how late the latest comes (goal: within 5 ms).
// - A program waiting for a key in 16h 00h, polling 16h 01h, in HLT, INT 28h, INT 2Fh
//   AX=1680h, polling the mouse's buttons (33h 03h), and watching the key buffer (or
//   the tick count) with no call at all: its CPU time (the whole process, every
//   thread) over 3 s once it waits, in three rounds (goal: under 1% of a core in each).
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// Pump the terminal for ms milliseconds of the clock.
void pumpfor(e2e::Term& t, double ms) {
    auto p0 = Clock::now();
    while (bench::since(p0) < ms * 1000)
        t.pump(static_cast<int>(ms - bench::since(p0) / 1000) + 1);
}

// The screen rewritten in video memory for 5 s. False when the program did not end.
bool rewrite(e2e::Term& t) {
    uint64_t b0 = t.bytesRead();
    long w0 = bench::writes(t.pid());
    auto t0 = Clock::now();
    if (!start(t, "biosbnch R") || !prompt(t, 20000)) {
        std::printf("the rewriting program did not end\n%s", t.dump().c_str());
        return false;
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
    double mips = screens * 8004.0 / 5.0 / 1e6;
    std::printf("screen rewritten in video memory for 5 s (%.1f s with start and end):\n", secs);
    std::printf("  writes to the terminal: %.0f, %.1f a second (goal: at most one a frame, 60 a "
                "second): %s\n", writes, writes / secs, met(writes / secs <= 62));
    std::printf("  bytes: %.0f, %.0f a write (goal: no more than a screen of 2000 changed cells, "
                "2600 bytes): %s\n", bytes, perwrite, met(perwrite <= 2600));
    // The rate beside the engine's own figure (dosprog_bench's loop, which writes no
    // memory); no goal of its own: each store takes the library's slow path.
    std::printf("  program: %u screens, %.0f M instructions a second writing video memory "
                "(the engine's loop of no memory writes, dosprog_bench: about 750 M)\n",
                screens, mips);
    return true;
}

// Keys typed to a program reading with 16h 00h, until each is on the terminal.
bool echo(e2e::Term& t) {
    if (!start(t, "biosbnch E") || !t.settle(200)) {
        std::printf("the echo program did not start\n%s", t.dump().c_str());
        return false;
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
            return false;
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
    return true;
}

// A busy program that calls nothing, for 2 s: the ticks its INT 1Ch handler saw and
// how late the latest of them came after its time, by the timer's own counter.
bool late(e2e::Term& t) {
    t.send("cls\r");
    prompt(t);
    if (!start(t, "biosbnch L") || !prompt(t, 20000)) {
        std::printf("the busy program did not end\n%s", t.dump().c_str());
        return false;
    }
    unsigned ticks = 0, worst = 0;
    for (int r = 0; r < 24; ++r)
        if (std::sscanf(t.rowText(r).c_str(), "%4x %4x", &ticks, &worst) == 2)
            break;
    double ms = worst / 1193.182;
    std::printf("ticks to a busy program that calls nothing, over 2 s: %u (goal: 35-37, 18.2 a "
                "second): %s; the latest %.1f ms after its time (goal: within 5 ms): %s\n",
                ticks, met(ticks >= 35 && ticks <= 37), ms, met(ms <= 5));
    return true;
}

struct Idle {
    char which;
    const char* what;
    bool calls;                  // it has called the machine before it waits
    std::vector<double> pct;     // its share of a core, a figure a round
};

// One round of a waiting program: its CPU time over 3 s, once it waits. A program that
// has called nothing since it started may be unpacking itself and is left its first
// second (two slices of it), so those are measured from their third second.
bool idle(e2e::Term& t, Idle& k) {
    t.send("cls\r");
    prompt(t);
    std::string line = std::string("biosbnch ") + k.which;
    if (!start(t, line) || !t.settle(300)) {
        std::printf("%s did not start\n", line.c_str());
        return false;
    }
    if (std::getenv("BENCH_SHOWPID"))
        std::fprintf(stderr, "%s: pid %d\n", k.what, static_cast<int>(t.pid()));
    pumpfor(t, k.calls ? 200 : 2200);
    double c0 = cputime(t.pid());
    auto i0 = Clock::now();
    pumpfor(t, 3000);
    k.pct.push_back((cputime(t.pid()) - c0) / (bench::since(i0) * 1000) * 100);
    t.send(k.which == 'N' ? " \r" : " ");   // a line ends at its Enter
    if (!prompt(t)) {
        std::printf("%s did not end on its key\n%s", line.c_str(), t.dump().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The cases to run, by their letters (R the rewrite, E the echo, L the busy
    // program's ticks, the waiting programs' own: W P H I K D N O T C); all without an
    // argument.
    std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](char k) { return only.empty() || only.find(k) != std::string::npos; };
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
    if ((wanted('R') && !rewrite(t)) || (wanted('E') && !echo(t)) || (wanted('L') && !late(t)))
        return 1;

    // The waiting programs, one after the other in rounds (a case may cost more after
    // another: each round runs them all in the same order).
    Idle idles[] = {
        {'W', "waiting in 16h 00h", true, {}},
        {'P', "polling 16h 01h", true, {}},
        {'H', "in HLT", true, {}},
        {'I', "calling INT 28h", true, {}},
        {'K', "calling INT 2Fh AX=1680h", true, {}},
        {'D', "waiting in DOS's 21h 08h", true, {}},
        {'N', "waiting for a line in 21h 0Ah", true, {}},
        {'O', "polling the mouse, 33h 03h", true, {}},
        {'T', "watching the key buffer, no calls", false, {}},
        {'C', "watching the tick count, no calls", false, {}},
    };
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r)
        for (Idle& k : idles)
            if (wanted(k.which) && !idle(t, k))
                return 1;
    for (const Idle& k : idles) {
        if (k.pct.empty())
            continue;
        double worst = *std::max_element(k.pct.begin(), k.pct.end());
        std::printf("a program %-34s %s%% of a core, worst of %d rounds %.2f%% (goal: under 1%%): "
                    "%s\n", k.what, bench::spread(k.pct, 1, 2).c_str(), rounds, worst,
                    met(worst < 1));
    }
    t.kill();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
