// The tree scan and the search walk on a generated tree of about 100,000 directories
// and 300,000 files, against find(1) in the same run, interleaved:
//   - the scan of the whole tree (four drives of a quarter each, so that every drive's
//     tree fits the window's 32,767 lines) against `find DIR -printf '%s\n'`, which
//     also reads every entry's size (goal: within 2x);
//   - the search walk of the whole tree as one drive against `find DIR -name PATTERN`
//     (goal: within 2x);
//   - the bytes the real shell sends to the terminal while it scans a quarter of the
//     tree in an 80 x 25 pseudo-terminal (goal: bounded by the frame rate, not by the
//     number of files).
// The tree is made once under /tmp/vantor-treebench and kept for later runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/headless.h"
#include "dos/dos.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"
#include "tests/harness/harness.h"
#include "tree/search.h"
#include "tree/tree.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::since;

namespace {

const char* const BASE = "/tmp/vantor-treebench";
enum { PARTS = 4, L1 = 25, L2 = 10, L3 = 100, FILES = 3 };
const char PARTLETTER[PARTS] = {'E', 'F', 'G', 'H'};

std::string part(int p) { return std::string(BASE) + "/tree/P" + std::to_string(p); }

// Make the tree unless a finished one is there.
bool generate() {
    std::string done = std::string(BASE) + "/done";
    if (fs::exists(done))
        return true;
    std::error_code ec;
    fs::remove_all(BASE, ec);
    std::printf("making the tree under %s ...\n", BASE);
    std::fflush(stdout);
    long dirs = 0, files = 0;
    for (int p = 0; p < PARTS; p++) {
        for (int a = 0; a < L1; a++)
            for (int b = 0; b < L2; b++) {
                std::string mid = part(p) + "/L" + std::to_string(a) + "/M" + std::to_string(b);
                fs::create_directories(mid, ec);
                if (ec)
                    return false;
                for (int c = 0; c < L3; c++) {
                    std::string leaf = mid + "/N" + std::to_string(c);
                    if (::mkdir(leaf.c_str(), 0755) != 0)
                        return false;
                    dirs++;
                    for (int f = 0; f < FILES; f++) {
                        static const char* const names[FILES] = {"/F0.TXT", "/F1.DAT", "/F2.C"};
                        int fd = ::open((leaf + names[f]).c_str(), O_CREAT | O_WRONLY, 0644);
                        if (fd < 0)
                            return false;
                        if (::ftruncate(fd, (c * 37 + f * 1000) % 5000) != 0) {
                            ::close(fd);
                            return false;
                        }
                        ::close(fd);
                        files++;
                    }
                }
            }
    }
    std::ofstream(done) << dirs << " " << files << "\n";
    return true;
}

double run(const std::string& cmd) {
    Clock::time_point t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        std::printf("(%s failed)\n", cmd.c_str());
    return since(t0);
}

double scanall(long* nodes) {
    Clock::time_point t0 = Clock::now();
    long n = 0;
    for (int p = 0; p < PARTS; p++) {
        treeshown = drivenum(PARTLETTER[p]);
        if (!treescan())
            std::printf("scan of %c: failed\n", PARTLETTER[p]);
        n += treedrives[treeshown].count;
    }
    double t = since(t0);
    treefree();
    *nodes = n;
    return t;
}

double searchall(int* found) {
    Clock::time_point t0 = Clock::now();
    dossetdrive('W');
    doschdir("\\");
    if (!searchdir("\\", "F2*.C"))
        std::printf("search walk: failed\n");
    double t = since(t0);
    *found = searchcount();
    searchend();
    return t;
}

bool report(const char* what, double mine, double peer) {
    bool ok = mine <= 2 * peer;
    std::printf("%-44s %8.0f ms   find %8.0f ms   ratio %.2f (goal <= 2)%s\n", what, mine / 1000,
                peer / 1000, mine / peer, ok ? "" : "  MISSED");
    return ok;
}

// The real shell scanning part 0 as its drive C: in a pseudo-terminal.
bool terminalbytes() {
    e2e::Options o;
    o.argv = {e2e::built("vantor")};
    o.cwd = part(0);
    o.cleanEnv = true;
    std::string home = std::string(BASE) + "/home";
    fs::create_directories(home);
    o.env = {"HOME=" + home, "DOSDRIVES=C=" + part(0), "FULLCOLOR=y", "DOSQUIET=1"};
    e2e::Term t(o);
    if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(100, 10000)) {
        std::printf("the shell did not start\n%s", t.dump().c_str());
        return false;
    }
    uint64_t before = t.bytesRead();
    Clock::time_point t0 = Clock::now();
    t.send("/");
    t.settle(50);
    t.send("dt");
    bool shown = t.waitFor([&] { return t.contains("Tree") && t.contains(" entries, "); }, 600000);
    double secs = since(t0) / 1e6;
    t.settle(100);
    long bytes = static_cast<long>(t.bytesRead() - before);
    t.send("\x1b");
    t.settle(50);
    if (!shown) {
        std::printf("the tree was not shown\n%s", t.dump().c_str());
        return false;
    }
    long files = L1 * L2 * L3 * FILES;
    // Each frame redraws at most the progress window's two text rows (25 cells each,
    // with their colour and cursor moves); then the menu and the tree, a full screen.
    long bound = static_cast<long>((secs * 60 + 10) * 400) + 16 * 1024;
    bool ok = bytes <= bound;
    std::printf("bytes to the terminal while scanning %ld files in %.2f s: %ld (%.3f per file), "
                "goal <= %ld (60 frames a second)%s\n",
                files, secs, bytes, static_cast<double>(bytes) / static_cast<double>(files), bound,
                ok ? "" : "  MISSED");
    return ok;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!generate()) {
        std::printf("could not make the tree under %s\n", BASE);
        return 1;
    }
    std::string dtab;
    for (int p = 0; p < PARTS; p++)
        dtab += std::string(1, PARTLETTER[p]) + "=" + part(p) + ";";
    dtab += "W=" + std::string(BASE) + "/tree;Z=";
    bench::headlessshell(dtab, part(0));
    if (!treeinit()) {
        std::printf("treeinit failed\n");
        return 1;
    }

    // TREEBENCH_ONLY=scan or search: that walk alone, twice (the caches cold, then
    // warm), for a profiler.
    if (const char* only = std::getenv("TREEBENCH_ONLY")) {
        for (int i = 0; i < 2; i++) {
            long n = 0;
            int f = 0;
            struct rusage a, b;
            getrusage(RUSAGE_SELF, &a);
            double t = std::strcmp(only, "scan") == 0 ? scanall(&n) : searchall(&f);
            getrusage(RUSAGE_SELF, &b);
            auto ms = [](const timeval& x, const timeval& y) {
                return (y.tv_sec - x.tv_sec) * 1000.0 + (y.tv_usec - x.tv_usec) / 1000.0;
            };
            std::printf("%s: %.0f ms (user %.0f ms, system %.0f ms)\n", only, t / 1000,
                        ms(a.ru_utime, b.ru_utime), ms(a.ru_stime, b.ru_stime));
        }
        return 0;
    }

    std::string tree = std::string(BASE) + "/tree";
    std::string findsizes = "find " + tree + " -printf '%s\\n' > /dev/null";
    std::string findname = "find " + tree + " -name 'F2*.C' > /dev/null";
    long nodes = 0;
    int found = 0;
    // Warm the host's caches once, then interleave.
    run(findsizes);
    scanall(&nodes);
    std::vector<double> fs1, scans, fs2, searches;
    for (int i = 0; i < 3; i++) {
        fs1.push_back(run(findsizes));
        scans.push_back(scanall(&nodes));
        fs2.push_back(run(findname));
        searches.push_back(searchall(&found));
    }
    std::printf("tree: %ld directories in the four trees, %d matching directories found\n", nodes, found);
    int missed = 0;
    missed += !report("tree scan of every directory and file", median(scans), median(fs1));
    missed += !report("search walk of every directory and file", median(searches), median(fs2));
    dos_reset();
    missed += !terminalbytes();
    return missed ? 1 : 0;
}
