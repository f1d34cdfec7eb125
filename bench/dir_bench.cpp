// The directory window as users meet it: the real vantor in an 80 x 25 pseudo-terminal
// with the default drive table, started in a folder of 10,000 files in its home folder
// (drive C:). In each of ROUNDS interleaved rounds a fresh shell (the machine has not
// read the folder yet) opens the listing with Directory > View, timed from the key to the
// last byte of the drawn listing, against `ls -l` of the same folder run as a process
// in the same round (goal: within 2x); then the pointer is moved down one entry and a
// column to the right, and the bytes sent for each move are counted (goal: at most 40
// bytes for Down, as in a listing of a few entries). Beside them: the listing reached
// with End shows the last of the 10,000 and "." and ".." (goal: every entry listed). The folder is made
// once under /tmp/vantor-dirbench and kept.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const char* const BASE = "/tmp/vantor-dirbench";
enum { FILES = 10000 };
const double RATIO = 2.0;
const double MOVEBYTES = 40;

bool makefolder(const std::string& dir) {
    std::string done = std::string(BASE) + "/done";
    if (fs::exists(done))
        return true;
    std::error_code ec;
    fs::remove_all(BASE, ec);
    fs::create_directories(dir, ec);
    for (int i = 0; i < FILES && !ec; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.txt", i);
        int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::ftruncate(fd, i * 13 % 9000) != 0)
            return false;
        ::close(fd);
    }
    std::ofstream(done) << "done\n";
    return !ec;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string home = std::string(BASE) + "/home", dir = home + "/many";
    if (!makefolder(dir)) {
        std::printf("dir_bench: cannot make the folder under %s\n", BASE);
        return 1;
    }
    std::vector<double> opens, lss, down, right;
    bool whole = true;
    for (int round = 0; round < bench::ROUNDS; round++) {
        if (round % 2 == 0)
            lss.push_back(bench::process({"ls", "-l", dir}));
        e2e::Options o = bench::vantoropts(home);
        o.cwd = dir;
        e2e::Term t(o);
        if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(60)) {
            std::printf("dir_bench: the shell did not start\n%s", t.dump().c_str());
            return 1;
        }
        t.chr('/');
        t.settle(40);
        t.chr('d');
        t.settle(40);
        auto t0 = bench::Clock::now();
        t.chr('v');
        double ms = bench::drawn(t, t0, [&] { return t.contains("10002 Entries") && t.contains("f00000"); }, 60, 60000);
        if (ms < 0) {
            std::printf("dir_bench: the listing was not shown\n%s", t.dump().c_str());
            return 1;
        }
        opens.push_back(ms * 1000);
        for (auto [key, into] : {std::pair{e2e::Key::Down, &down}, std::pair{e2e::Key::Right, &right}}) {
            uint64_t b0 = t.bytesRead();
            t.key(key);
            t.settle(60);
            into->push_back(static_cast<double>(t.bytesRead() - b0));
        }
        if (round == 0) {
            t.key(e2e::Key::End);
            whole = t.waitFor([&] { return t.contains("f09999"); }, 5000);
        }
        if (round % 2 == 1)
            lss.push_back(bench::process({"ls", "-l", dir}));
    }
    std::printf("Directory > View of a folder of 10,000 files, ms: %s\n", bench::spread(opens).c_str());
    std::printf("ls -l of the same folder, ms:                     %s\n", bench::spread(lss).c_str());
    std::printf("bytes for Down: %s; for Right: %s\n", bench::spread(down, 1, 0).c_str(),
                bench::spread(right, 1, 0).c_str());
    int missed = 0;
    char what[160];
    double r = bench::median(opens) / bench::median(lss);
    std::snprintf(what, sizeof what, "the listing of 10,000 files within %.0fx ls -l (%.2f)", RATIO, r);
    missed += bench::goal(what, r <= RATIO);
    std::snprintf(what, sizeof what, "Down at most %.0f bytes (%.0f)", MOVEBYTES, bench::median(down));
    missed += bench::goal(what, bench::median(down) <= MOVEBYTES);
    missed += bench::goal("every one of the 10,000 files listed (End shows the last)", whole);
    return missed ? 1 : 0;
}
