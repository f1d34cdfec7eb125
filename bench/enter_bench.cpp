// Enter on a program found along PATH until the next prompt is drawn: `noop` (the host's
// `true` under a name no shell has built in) in a folder at the end of PATH. vantor with
// the default drive table (C: the home folder, D: the root, the host's PATH and the
// folder) and with drive C: only (the folder on C: is all of PATH), against the same line typed into a plain shell (sh) in a
// pseudo-terminal and into mc's command line (without a subshell) when mc is installed.
// Each run is over when the prompt is back and the program has written nothing more for
// a while: the figure is the time of its last byte after Enter. Medians of interleaved
// runs. Goals: within 1.2 x of the plain shell, and faster than mc.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

enum { RUNS = 41 };
const double GOAL = 1.2;

struct Session {
    const char* what;
    std::unique_ptr<e2e::Term> t;
    bool (*typed)(e2e::Term&);   // the line is on the screen, Enter not yet taken
    bool (*back)(e2e::Term&);    // the prompt is back
    std::vector<double> ms;
};

bool vantor_typed(e2e::Term& t) { return t.rowText(24) == "C>noop"; }
bool vantor_back(e2e::Term& t) { return t.rowText(24) == "C>"; }

bool sh_typed(e2e::Term& t) { return t.rowText(t.cursorRow()) == "$ noop"; }
bool sh_back(e2e::Term& t) {
    int r = t.cursorRow();
    return r > 0 && t.rowText(r) == "$" && t.rowText(r - 1) == "$ noop";
}

// mc's command line is the row above the key bar.
bool mc_typed(e2e::Term& t) { return t.rowText(23).find("noop") != std::string::npos; }
bool mc_back(e2e::Term& t) {
    return t.rowText(23).find("noop") == std::string::npos &&
           t.rowText(24).find("Quit") != std::string::npos && t.contains("dir0");
}

bool run(Session& s) {
    e2e::Term& t = *s.t;
    t.send("noop");
    if (!t.waitFor([&] { return s.typed(t); }, 5000))
        return false;
    t.settle(30);
    auto t0 = std::chrono::steady_clock::now();
    t.key(e2e::Key::Enter);
    double ms = bench::drawn(t, t0, [&] { return s.back(t); }, 40);
    if (ms < 0)
        return false;
    s.ms.push_back(ms);
    t.settle(20);
    return true;
}

}  // namespace

int main() {
    std::string root;
    std::string home = bench::homewith("/tmp/vantor-bench-enter", 20, &root);
    if (root.empty())
        return 1;

    // The program, in a folder at the end of the host's PATH.
    fs::create_directories(home + "/bin");
    fs::create_symlink("/bin/true", home + "/bin/noop");
    const char* hostpath = std::getenv("PATH");
    std::string path = "PATH=" + std::string(hostpath ? hostpath : "/usr/bin:/bin") + ":" + home + "/bin";

    std::vector<Session> ss;
    auto start = [&](const char* what, e2e::Options o, bool (*typed)(e2e::Term&),
                     bool (*back)(e2e::Term&), bool (*ready)(e2e::Term&)) {
        auto t = std::make_unique<e2e::Term>(o);
        if (!t->started() || !t->waitFor([&] { return ready(*t); }, 10000) || !t->settle(100)) {
            std::printf("%s: did not start\n%s", what, t->dump().c_str());
            return false;
        }
        ss.push_back({what, std::move(t), typed, back, {}});
        return true;
    };
    e2e::Options v = bench::vantoropts(home);
    v.env.push_back(path);
    if (!start("vantor, default drives", v, vantor_typed, vantor_back, vantor_back))
        return 1;
    // Drive C: only: the folder on it is all of PATH.
    v.env.push_back("DOSDRIVES=C=" + home);
    v.env.push_back("PATH=" + home + "/bin");
    if (!start("vantor, drive C: only", v, vantor_typed, vantor_back, vantor_back))
        return 1;
    e2e::Options sh;
    sh.argv = {"/bin/sh", "-i"};
    sh.cwd = home;
    sh.cleanEnv = true;
    sh.stderrToPipe = false;   // the prompt goes to standard error
    sh.env = {"HOME=" + home, "PS1=$ ", path};
    if (!start("sh", sh, sh_typed, sh_back, [](e2e::Term& t) { return t.rowText(t.cursorRow()) == "$"; }))
        return 1;
    std::string mc = bench::findmc();
    if (!mc.empty()) {
        e2e::Options m = bench::mcopts(mc, home);
        m.env.push_back(path);
        if (!start("mc", m, mc_typed, mc_back, mc_back))
            return 1;
    }
    for (int i = 0; i < RUNS; i++) {
        for (Session& s : ss)
            if (!run(s)) {
                std::printf("%s: Enter on `noop` did not come back\n%s", s.what,
                            s.t->dump().c_str());
                return 1;
            }
    }
    std::printf("%-40s %10s\n", "Enter on `noop` to the next prompt", "ms");
    std::vector<double> med;
    for (Session& s : ss) {
        med.push_back(bench::median(s.ms));
        std::printf("%-40s %10.2f\n", s.what, med.back());
    }
    ss.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (mc.empty())
        std::printf("%-40s %10s\n", "mc", "(not installed: apt-get install mc)");
    std::printf("ratio vantor / sh: default drives %.2f, drive C: only %.2f\n", med[0] / med[2],
                med[1] / med[2]);
    int missed = bench::goal("default drives within 1.2 x of sh", med[0] <= GOAL * med[2]);
    if (!mc.empty()) {
        std::printf("ratio vantor / mc: default drives %.2f\n", med[0] / med[3]);
        missed += bench::goal("default drives faster than mc", med[0] < med[3]);
    }
    return missed ? 1 : 0;
}
