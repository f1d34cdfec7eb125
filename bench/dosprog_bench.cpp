// DOS programs on the machine's x86 core, each figure beside its goal:
// - a CPU-bound loop of 20 million instructions (LOOP.COM) on the headless machine:
//   instructions a second (goal: at least 100 million), beside the same loop compiled
//   for the host;
// - a .COM that prints a line and ends (LINE.COM), typed at vantor's prompt, against a
//   Linux `true` typed the same way: Enter until the prompt is back, interleaved runs
//   (goal: within 1.5 x);
// - a program waiting for a key with INT 16h 00h, and one polling INT 16h 01h in a
//   loop, each for 10 s in vantor: the CPU time the shell's process takes meanwhile
//   (goal: under 1% of a core for both).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "machine/console/console.h"
#include "machine/exec/exec.h"
#include "machine/kernel/doskernel.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const double kInstructions = 10000.0 * 2002.0 + 3.0;
const double kRateGoal = 100e6;
const double kStartGoal = 1.5;
const double kIdleGoal = 1.0;   // percent of a core

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void install(const std::string& drivec, const char* name) {
    fs::copy_file(e2e::built("dosprogs") + "/" + name, drivec + "/" + name,
                  fs::copy_options::overwrite_existing);
}

// The loop in the headless machine: seconds, or -1.
double looprun() {
    uint8_t tail[2] = {0, '\r'};
    EXECPARM pb = {nullptr, tail, nullptr, nullptr};
    auto t0 = std::chrono::steady_clock::now();
    int err = dos_exec("C:\\LOOP.COM", &pb);
    auto t1 = std::chrono::steady_clock::now();
    if (err || dos_getretcode() != 0)
        return -1;
    return ms(t0, t1) / 1000.0;
}

// The same loop for the host.
double hostloop() {
    auto t0 = std::chrono::steady_clock::now();
    for (int cx = 10000; cx; --cx) {
        int dx = 1000;
        while (dx) {
            asm volatile("" : "+r"(dx));
            --dx;
        }
    }
    return ms(t0, std::chrono::steady_clock::now()) / 1000.0;
}

// Enter on the typed line until the prompt is back alone: milliseconds, or -1.
double typed(e2e::Term& t, const std::string& line) {
    t.send(line);
    if (!t.waitFor([&] { return t.rowText(24) == "C>" + line; }))
        return -1;
    t.settle(30);
    auto t0 = std::chrono::steady_clock::now();
    t.key(e2e::Key::Enter);
    if (!t.waitFor([&] { return t.rowText(24) == "C>"; }, 10000))
        return -1;
    double r = ms(t0, std::chrono::steady_clock::now());
    t.settle(30);
    return r;
}

// CPU time of a process so far (user + system), in seconds.
double cputime(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    size_t p = close + 2;
    while (p < s.size()) {
        size_t q = s.find(' ', p);
        if (q == std::string::npos)
            q = s.size();
        fields.push_back(s.substr(p, q - p));
        p = q + 1;
    }
    if (fields.size() < 13)
        return -1;
    double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A waiting program for 10 s: the shell's share of a core meanwhile, in percent, or -1.
double idlerun(e2e::Term& t, const char* line) {
    t.send(line);
    if (!t.waitFor([&] { return t.rowText(24) == std::string("C>") + line; }))
        return -1;
    t.key(e2e::Key::Enter);
    if (!t.waitFor([&] { return t.rowText(24) != std::string("C>") + line; }))
        return -1;
    t.settle(200);
    double c0 = cputime(t.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double c1 = cputime(t.pid());
    double wall = ms(t0, std::chrono::steady_clock::now()) / 1000.0;
    t.chr('x');
    if (!t.waitFor([&] { return t.rowText(24) == "C>"; }, 10000))
        return -1;
    t.settle(30);
    return c0 < 0 || c1 < 0 ? -1 : 100.0 * (c1 - c0) / wall;
}

}  // namespace

int main() {
    std::string drivec, home;
    std::string root = bench::tempdrives("/tmp/vantor-bench-dosprog", &drivec, &home);
    if (root.empty())
        return 1;
    for (const char* n : {"LOOP.COM", "LINE.COM", "KEYWAIT.COM", "KEYPOLL.COM"})
        install(drivec, n);
    fs::copy_file("/bin/true", drivec + "/true", fs::copy_options::overwrite_existing);

    // The loop, headless.
    setenv("DOSDRIVES", ("C=" + drivec).c_str(), 1);
    setenv("DOSBOOT", "off", 1);
    mach_start(MACH_HEADLESS);
    std::vector<double> rates, host;
    for (int i = 0; i < bench::ROUNDS; ++i) {
        double s = looprun();
        if (s <= 0) {
            std::printf("LOOP.COM did not run\n");
            return 1;
        }
        rates.push_back(kInstructions / s);
        host.push_back(kInstructions / hostloop());
    }
    double rate = bench::median(rates);
    std::printf("%-52s %12.0f M/s\n", "20 M-instruction loop on the machine's core", rate / 1e6);
    std::printf("%-52s %12.0f M/s\n", "the same loop compiled for the host", bench::median(host) / 1e6);
    std::printf("goal: at least %.0f M instructions/s: %s\n\n", kRateGoal / 1e6,
                rate >= kRateGoal ? "met" : "MISSED");

    // Typed at the prompt: LINE.COM against a Linux `true`, interleaved.
    e2e::Options o;
    o.argv = {e2e::built("vantor")};
    o.cwd = drivec;
    o.cleanEnv = true;
    o.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec, "FULLCOLOR=y", "DOSBOOT=off"};
    e2e::Term t(o);
    if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(60)) {
        std::printf("vantor did not start\n");
        return 1;
    }
    std::vector<double> com, tru;
    typed(t, "line");   // the first of each kind is not measured: files not yet read
    typed(t, "true");
    for (int i = 0; i < 2 * bench::ROUNDS; ++i) {
        double a = typed(t, "line");
        double b = typed(t, "true");
        if (a < 0 || b < 0) {
            std::printf("a typed program did not run\n");
            return 1;
        }
        com.push_back(a * 1000);
        tru.push_back(b * 1000);
    }
    double cm = bench::median(com), tm = bench::median(tru);
    std::printf("%-52s %s ms\n", "LINE.COM typed at the prompt, Enter to the prompt", bench::spread(com, 1000, 2).c_str());
    std::printf("%-52s %s ms\n", "a Linux `true` typed the same way", bench::spread(tru, 1000, 2).c_str());
    std::printf("ratio %.2f; goal: within %.1f x: %s\n\n", cm / tm, kStartGoal,
                cm <= kStartGoal * tm ? "met" : "MISSED");

    // Waiting programs.
    double wait = idlerun(t, "keywait");
    double poll = idlerun(t, "keypoll");
    std::printf("%-52s %11.2f %%\n", "INT 16h 00h waiting 10 s: the shell's CPU", wait);
    std::printf("%-52s %11.2f %%\n", "INT 16h 01h polled for 10 s: the shell's CPU", poll);
    std::printf("goal: under %.0f%% of a core for both: %s\n", kIdleGoal,
                wait >= 0 && poll >= 0 && wait < kIdleGoal && poll < kIdleGoal ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
