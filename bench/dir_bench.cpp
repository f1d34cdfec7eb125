// Reading a 1,000-entry directory into the entry table with sorting, and opening the
// directory window on it (read, sort, the listing drawn and the first screen flushed),
// brief and full, against the host's floor in the same run: readdir, stat and a sort of
// the names of the same directory (goal: within 2x of it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "bench/benchutil.h"
#include "bench/headless.h"
#include "dos/dos.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::since;

namespace {

// The host's floor: every name with its stat, then sorted.
long hostfloor(const std::string& dir) {
    struct Ent {
        std::string name;
        off_t size;
        time_t mtime;
    };
    std::vector<Ent> v;
    DIR* d = ::opendir(dir.c_str());
    struct stat st;
    while (struct dirent* e = ::readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        if (::stat(p.c_str(), &st) == 0)
            v.push_back({e->d_name, st.st_size, st.st_mtime});
    }
    ::closedir(d);
    std::sort(v.begin(), v.end(), [](const Ent& a, const Ent& b) { return a.name < b.name; });
    return static_cast<long>(v.size());
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/dirbenchXXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    fs::path big = base / "big";
    fs::create_directories(big);
    // 1,000 entries in an order unlike the sorted one, of mixed sizes and times.
    for (int i = 0; i < 992; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.%s", (i * 7919) % 100000, i % 3 ? "txt" : "c");
        int fd = ::open((big / name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (i % 5 == 0)
            (void)::ftruncate(fd, i * 37);
        ::close(fd);
    }
    for (int i = 0; i < 8; ++i)
        fs::create_directories(big / ("dir" + std::to_string(i)));
    std::string dtab = "C=" + big.string() + ";Z=";
    bench::headlessshell(dtab, big);
    shellstate.sortorder = 'N';
    shellstate.brief = 1;
    ::usleep(200000);

    const int rounds = 15;
    std::vector<double> floor, readt, brief, full;
    long seen = 0;
    int entries = 0;
    Clock::time_point t0 = Clock::now();
    dirread("*.*");
    double cold = since(t0);
    for (int i = 0; i < rounds; ++i) {
        t0 = Clock::now();
        seen = hostfloor(big.string());
        floor.push_back(since(t0));

        t0 = Clock::now();
        dirread("*.*");
        readt.push_back(since(t0));
        entries = entcount();

        shellstate.brief = 1;
        t0 = Clock::now();
        SCdirinit("*.*");
        Dflush();
        brief.push_back(since(t0));

        shellstate.brief = 0;
        t0 = Clock::now();
        SCdirinit("*.*");
        Dflush();
        full.push_back(since(t0));
        SCdirterm();
    }
    double f = median(floor), r = median(readt), b = median(brief), u = median(full);
    std::printf("entries read: %d (host names with . and ..: %ld)\n", entries, seen);
    std::printf("readdir + stat + sort (host floor): %.0f us\n", f);
    std::printf("dirread with sorting: %.0f us (first read %.0f us), ratio %.2f (goal <= 2)\n", r, cold, r / f);
    std::printf("window opened, brief listing drawn and flushed: %.0f us, ratio %.2f\n", b, b / f);
    std::printf("window opened, full listing drawn and flushed: %.0f us, ratio %.2f\n", u, u / f);

    dos_reset();
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
