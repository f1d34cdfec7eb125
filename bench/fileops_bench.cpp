// The file operations' copy as users meet it: the real vantor in an 80 x 25
// pseudo-terminal with the default drive table (C: the home folder). In each of ROUNDS
// interleaved rounds a fresh shell lists the folder SRC of 2,000 files of 1 to 8 KB,
// tags them all (Tag > All) and copies them by File > Copy into the empty folder DST;
// the figure runs from the "Proceed?" answer to the last byte of the listing shown again
// with every copy in place. Against `cp --preserve=timestamps SRC/* CPDST` (File > Copy
// keeps the dates too) run as a process in the same round (goal: within 1.5x).
// Beside it, one file of 100 MB by File > Copy against cp of it (goal: within 1.5x).
// The sources are made once under /tmp/vantor-copybench and kept.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const char* const BASE = "/tmp/vantor-copybench";
enum { FILES = 2000 };
const double RATIO = 1.5;
const long BIGBYTES = 100L << 20;

bool makesources(const std::string& home) {
    std::string done = std::string(BASE) + "/done";
    if (fs::exists(done))
        return true;
    std::error_code ec;
    fs::remove_all(BASE, ec);
    fs::create_directories(home + "/src", ec);
    fs::create_directories(home + "/big", ec);
    std::vector<char> block(8192);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>('a' + i * 7 % 26);
    for (int i = 0; i < FILES; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/src/f%04d.dat", i);
        std::ofstream f(home + name, std::ios::binary);
        f.write(block.data(), 1024 + (i * 2654435761u) % 7169);
    }
    std::ofstream big(home + "/big/big.dat", std::ios::binary);
    for (long n = 0; n < BIGBYTES; n += static_cast<long>(block.size()))
        big.write(block.data(), static_cast<std::streamsize>(block.size()));
    big.close();
    std::ofstream(done) << "done\n";
    return !ec;
}

long files(const std::string& dir) {
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

void empty(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
}

// File > Copy of the listing of folder from (all tagged when tag) to C:\to in a fresh
// shell: ms from the "Proceed?" answer to the listing shown again, or -1.
double copy(const std::string& home, const std::string& from, const std::string& to, long want, bool tag) {
    e2e::Options o = bench::vantoropts(home);
    o.cwd = home + "/" + from;
    // FILEOPSBENCH_WRAP="strace -f -o FILE": the shell started under that command.
    if (const char* wrap = std::getenv("FILEOPSBENCH_WRAP")) {
        std::vector<std::string> argv;
        std::string w = wrap;
        for (size_t at = 0; at < w.size();) {
            size_t end = w.find(' ', at);
            if (end == std::string::npos)
                end = w.size();
            if (end > at)
                argv.push_back(w.substr(at, end - at));
            at = end + 1;
        }
        argv.insert(argv.end(), o.argv.begin(), o.argv.end());
        o.argv = argv;
    }
    e2e::Term t(o);
    if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(60))
        return -1;
    auto menu = [&](char m, char item) {
        t.chr('/');
        t.settle(40);
        t.chr(m);
        t.settle(40);
        t.chr(item);
        t.settle(60);
    };
    menu('d', 'v');
    if (!t.waitForText("Entries"))
        return -1;
    if (tag)
        menu('t', 'a');
    menu('f', 'c');
    if (tag && !t.waitForText("Copy Tagged Files"))
        return -1;
    t.key(e2e::Key::Enter);
    t.settle(40);
    t.send("C:\\" + to);
    t.settle(40);
    t.key(e2e::Key::Enter);
    if (!t.waitForText("Proceed?"))
        return -1;
    t.settle(40);
    auto t0 = bench::Clock::now();
    t.chr('y');
    std::string dst = home + "/" + to;
    // The folder is counted only once the dialog has gone: read while the copy runs, it
    // would hold up the copy's own writes to it.
    double ms = bench::drawn(t, t0, [&] { return t.text(21, 0, 5) != "│Copy" && files(dst) == want; }, 60, 120000);
    if (ms < 0)
        std::printf("fileops_bench: the copy did not finish\n%s", t.dump().c_str());
    return ms;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string home = std::string(BASE) + "/home";
    if (!makesources(home)) {
        std::printf("fileops_bench: cannot make the sources under %s\n", BASE);
        return 1;
    }
    std::vector<double> small, cps, big, cpbig;
    std::string dst = home + "/dst", cpdst = home + "/cpdst";
    // FILEOPSBENCH_ONLY=small: that copy alone, once, for a profiler.
    if (std::getenv("FILEOPSBENCH_ONLY")) {
        empty(dst);
        std::printf("small: %.1f ms\n", copy(home, "src", "dst", FILES, true));
        return 0;
    }
    for (int round = 0; round < bench::ROUNDS; round++) {
        for (int k = 0; k < 2; k++) {
            if ((k == 0) == (round % 2 == 0)) {
                empty(cpdst);
                double us = bench::process({"sh", "-c", "cp --preserve=timestamps src/* cpdst/"}, home);
                double usbig = bench::process({"cp", "--preserve=timestamps", "big/big.dat", "cpdst/"}, home);
                if (us < 0 || usbig < 0) {
                    std::printf("fileops_bench: cp failed\n");
                    return 1;
                }
                cps.push_back(us);
                cpbig.push_back(usbig);
            } else {
                empty(dst);
                double ms = copy(home, "src", "dst", FILES, true);
                empty(dst);
                double msbig = ms < 0 ? -1 : copy(home, "big", "dst", 1, false);
                if (ms < 0 || msbig < 0)
                    return 1;
                small.push_back(ms * 1000);
                big.push_back(msbig * 1000);
            }
        }
    }
    empty(dst);
    empty(cpdst);
    std::printf("File > Copy of 2,000 tagged files of 1-8 KB, ms: %s\n", bench::spread(small).c_str());
    std::printf("cp --preserve=timestamps of the same, ms:      %s\n", bench::spread(cps).c_str());
    std::printf("File > Copy of one file of 100 MB, ms:         %s\n", bench::spread(big).c_str());
    std::printf("cp --preserve=timestamps of it, ms:            %s\n", bench::spread(cpbig).c_str());
    int missed = 0;
    char what[160];
    double sr = bench::median(small) / bench::median(cps), br = bench::median(big) / bench::median(cpbig);
    std::snprintf(what, sizeof what, "2,000 small files within %.1fx cp (%.2f)", RATIO, sr);
    missed += bench::goal(what, sr <= RATIO);
    std::snprintf(what, sizeof what, "100 MB within %.1fx cp (%.2f)", RATIO, br);
    missed += bench::goal(what, br <= RATIO);
    return missed ? 1 : 0;
}
