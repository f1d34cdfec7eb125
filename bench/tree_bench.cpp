// The tree view and the search as users meet them: the real vantor in an 80 x 25
// pseudo-terminal with the default drive table, its home folder (drive C:) holding a
// tree of 20,220 folders and 60,000 files, one drive holding the whole tree. In each of
// ROUNDS interleaved rounds a fresh shell (so the machine knows nothing of the folders
// yet) runs
//   - Directory > Tree View, timed from the keys to the last byte of the drawn tree,
//     against `find HOME -printf '%s\n'` (which reads every entry's size, as the tree
//     must) run as a process in the same round (goal: within 1.5x);
//   - Directory > Search... for F2*.C, timed to the last byte of the first folder listed,
//     against `find HOME -name 'F2*.C'` (goal: within 1.5x).
// Then once: a drive of 100,100 folders, shown whole by Tree View (goal: shown). The
// trees are made once under /tmp/vantor-treebench2 and kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const char* const BASE = "/tmp/vantor-treebench2";
enum { L1 = 20, L2 = 10, L3 = 100, FILES = 3, BIG1 = 100, BIG2 = 1000 };
const double RATIO = 1.5;

// Make a tree unless a finished one is there.
bool generate(const std::string& top, bool big) {
    std::string done = top + ".done";
    if (fs::exists(done))
        return true;
    std::error_code ec;
    fs::remove_all(top, ec);
    std::printf("making %s ...\n", top.c_str());
    std::fflush(stdout);
    if (big) {
        for (int a = 0; a < BIG1; a++)
            for (int b = 0; b < BIG2; b++) {
                fs::create_directories(top + "/A" + std::to_string(a) + "/B" + std::to_string(b), ec);
                if (ec)
                    return false;
            }
    } else {
        for (int a = 0; a < L1; a++)
            for (int b = 0; b < L2; b++)
                for (int c = 0; c < L3; c++) {
                    std::string leaf = top + "/L" + std::to_string(a) + "/M" + std::to_string(b) + "/N" + std::to_string(c);
                    fs::create_directories(leaf, ec);
                    if (ec)
                        return false;
                    for (int f = 0; f < FILES; f++) {
                        static const char* const names[FILES] = {"/F0.TXT", "/F1.DAT", "/F2.C"};
                        int fd = ::open((leaf + names[f]).c_str(), O_CREAT | O_WRONLY, 0644);
                        if (fd < 0 || ::ftruncate(fd, (c * 37 + f * 1000) % 5000) != 0)
                            return false;
                        ::close(fd);
                    }
                }
    }
    std::ofstream(done) << "done\n";
    return true;
}

// A fresh shell in home, ready at its prompt; null after a message.
// TREEBENCH_WRAP (words split at spaces) goes before the program, e.g. a profiler.
std::unique_ptr<e2e::Term> shell(const std::string& home) {
    e2e::Options o = bench::vantoropts(home);
    if (const char* wrap = std::getenv("TREEBENCH_WRAP")) {
        std::vector<std::string> words;
        std::string w;
        for (const char* p = wrap;; ++p) {
            if (*p && *p != ' ') {
                w += *p;
                continue;
            }
            if (!w.empty())
                words.push_back(w);
            w.clear();
            if (!*p)
                break;
        }
        o.argv.insert(o.argv.begin(), words.begin(), words.end());
    }
    auto t = std::make_unique<e2e::Term>(o);
    if (!t->started() || !t->waitForRow(24, "C>", 10000) || !t->settle(60)) {
        std::printf("tree_bench: the shell did not start\n%s", t->dump().c_str());
        return nullptr;
    }
    return t;
}

// Directory > Tree View: ms to the drawn tree, or -1.
double treeview(e2e::Term& t, int timeoutMs = 120000) {
    t.chr('/');
    t.settle(40);
    t.chr('d');
    t.settle(40);
    auto t0 = bench::Clock::now();
    t.chr('t');
    return bench::drawn(t, t0, [&] { return t.contains("Tree") && t.contains(" entries, ") && !t.contains("Scanning disk"); }, 60, timeoutMs);
}

// Directory > Search... F2*.C: ms to the first folder listed, or -1.
double search(e2e::Term& t) {
    t.chr('/');
    t.settle(40);
    t.chr('d');
    t.settle(40);
    t.chr('s');
    if (!t.waitForText("Directories will be searched"))
        return -1;
    t.send("F2*.C");
    t.settle(40);
    auto t0 = bench::Clock::now();
    t.key(e2e::Key::Enter);
    return bench::drawn(t, t0, [&] { return t.contains("This is directory 1 of"); }, 60, 120000);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string home = std::string(BASE) + "/home", big = std::string(BASE) + "/big";
    if (!generate(home, false) || !generate(big, true)) {
        std::printf("tree_bench: could not make the trees under %s\n", BASE);
        return 1;
    }
    std::vector<double> trees, searches, finds, findnames;
    // TREEBENCH_ONLY=tree or search: that one alone, once, for a profiler (TREEBENCH_WRAP).
    if (const char* only = std::getenv("TREEBENCH_ONLY")) {
        auto t = shell(home);
        double ms = t ? (std::string(only) == "tree" ? treeview(*t) : search(*t)) : -1;
        std::printf("%s: %.1f ms\n", only, ms);
        if (t) {
            // Ended by a signal, so that a profiler around it writes what it found.
            ::kill(-t->pid(), SIGTERM);
            t->waitExit(60000);
        }
        return 0;
    }
    for (int round = 0; round < bench::ROUNDS; round++) {
        bool peerfirst = round % 2 == 0;
        if (peerfirst) {
            finds.push_back(bench::process({"find", home, "-printf", "%s\\n"}));
            findnames.push_back(bench::process({"find", home, "-name", "F2*.C"}));
        }
        for (int which = 0; which < 2; which++) {
            auto t = shell(home);
            if (!t)
                return 1;
            double ms = which == 0 ? treeview(*t) : search(*t);
            if (ms < 0) {
                std::printf("tree_bench: %s was not shown\n%s", which == 0 ? "the tree" : "the search",
                            t->dump().c_str());
                return 1;
            }
            (which == 0 ? trees : searches).push_back(ms * 1000);
        }
        if (!peerfirst) {
            finds.push_back(bench::process({"find", home, "-printf", "%s\\n"}));
            findnames.push_back(bench::process({"find", home, "-name", "F2*.C"}));
        }
    }
    std::printf("Tree View of 20,220 folders and 60,000 files, ms: %s\n", bench::spread(trees).c_str());
    std::printf("find -printf '%%s\\n' of the same, ms:          %s\n", bench::spread(finds).c_str());
    std::printf("Search of the whole drive for F2*.C, ms:       %s\n", bench::spread(searches).c_str());
    std::printf("find -name 'F2*.C' of the same, ms:            %s\n", bench::spread(findnames).c_str());
    int missed = 0;
    char what[160];
    double tr = bench::median(trees) / bench::median(finds), sr = bench::median(searches) / bench::median(findnames);
    std::snprintf(what, sizeof what, "Tree View within %.1fx find (%.2f)", RATIO, tr);
    missed += bench::goal(what, tr <= RATIO);
    std::snprintf(what, sizeof what, "Search within %.1fx find (%.2f)", RATIO, sr);
    missed += bench::goal(what, sr <= RATIO);

    // One drive holding a tree of 100,100 folders.
    double f = bench::process({"find", big, "-printf", "%s\\n"});
    auto t = shell(big);
    if (!t)
        return 1;
    double ms = treeview(*t, 300000);
    bool whole = ms >= 0 && !t->contains("Insufficient memory");
    if (whole) {
        t->key(e2e::Key::End);
        whole = t->waitFor([&] { return t->contains("B999"); }, 10000);
    }
    std::printf("Tree View of one drive of 100,100 folders: %s in %.0f ms (find %.0f ms)\n",
                whole ? "shown whole" : "not shown", ms, f / 1000);
    missed += bench::goal("one drive holds a tree of 100,100 folders", whole);
    return missed ? 1 : 0;
}
