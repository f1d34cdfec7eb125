// The copy of the file operations against cp in the same run, interleaved: one file of
// 100 MB (goal: within 1.5x of cp despite the 32,256-byte blocks taken from DOS's memory;
// dd with blocks of that size is shown beside it: what the blocks cost when each goes to
// the host as it comes, which the machine avoids by gathering them) and 1,000 small
// files one after the other
// (goal: within 3x of one cp of them all, which pays no per-file checks nor a new file
// put in place of each destination).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/benchutil.h"
#include "bench/headless.h"
#include "dos/dos.h"
#include "fileops/shfile.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/vscreen.h"

extern char** environ;

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::since;

namespace {

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void fill(const fs::path& p, size_t bytes) {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + i / 4093);
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    for (size_t done = 0; done < bytes;) {
        size_t n = std::min(block.size(), bytes - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            break;
        done += n;
    }
    ::close(fd);
}

void verdict(const char* what, double mine, double peer, double goal) {
    double ratio = mine / peer;
    std::printf("%s: engine %.1f ms, cp %.1f ms, ratio %.2f (goal <= %.1f): %s\n", what, mine / 1000,
                peer / 1000, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main() {
    std::string drivec, home;
    std::string base = bench::tempdrives("/tmp/fileopsbench", &drivec, &home);
    if (base.empty())
        return 1;
    fs::path c = drivec;
    fs::create_directories(c / "small");
    fs::create_directories(c / "out");
    fill(c / "big.dat", 100u << 20);
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        fill(c / "small" / name, 200 + (i * 37) % 4000);
    }
    std::string dtab = "C=" + drivec + ";Z=";
    bench::headlessshell(dtab, c);

    std::vector<std::string> small;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        small.push_back(name);
    }

    const int rounds = 5;
    std::vector<double> mybig, cpbig, ddbig, mysmall, cpsmall;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        std::error_code ec;
        fs::remove(c / "copy.dat", ec);
        Clock::time_point t0 = Clock::now();
        failures += !filecopy("BIG.DAT", "COPY.DAT");
        mybig.push_back(since(t0));
        fs::remove(c / "copy.dat", ec);
        t0 = Clock::now();
        failures += run({"cp", (c / "big.dat").string(), (c / "copy.dat").string()}) != 0;
        cpbig.push_back(since(t0));
        fs::remove(c / "copy.dat", ec);
        t0 = Clock::now();
        failures += run({"dd", "if=" + (c / "big.dat").string(), "of=" + (c / "copy.dat").string(),
                         "bs=32256", "status=none"}) != 0;
        ddbig.push_back(since(t0));

        fs::remove_all(c / "out", ec);
        fs::create_directories(c / "out");
        t0 = Clock::now();
        for (auto& n : small) {
            std::string src = "SMALL\\" + n, dst = "OUT\\" + n;
            failures += !filecopy(src.c_str(), dst.c_str());
        }
        mysmall.push_back(since(t0));
        fs::remove_all(c / "out", ec);
        fs::create_directories(c / "out");
        std::vector<std::string> args = {"cp"};
        for (auto& n : small)
            args.push_back((c / "small" / n).string());
        args.push_back((c / "out").string());
        t0 = Clock::now();
        failures += run(args) != 0;
        cpsmall.push_back(since(t0));
    }
    if (failures)
        std::printf("copies that failed: %d\n", failures);
    verdict("copy of a 100 MB file", median(mybig), median(cpbig), 1.5);
    std::printf("  (dd with 32,256-byte blocks: %.1f ms, the engine at %.2fx of it)\n", median(ddbig) / 1000,
                median(mybig) / median(ddbig));
    verdict("copy of 1,000 small files", median(mysmall), median(cpsmall), 3.0);

    dos_reset();
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
