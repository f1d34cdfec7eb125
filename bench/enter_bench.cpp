// Enter on a program found along PATH until its output and the next prompt are drawn:
// `noop` (the host's `true` under a name no shell has built in) in a folder at the end of
// PATH, and `uname`. vantor with the default drive table (C: the home folder, D: the
// root, the host's PATH and the folder) and with drive C: only (the folder on C: is all
// of PATH), against the same line typed into a plain shell (sh) in a pseudo-terminal and
// into mc's command line (without a subshell) when mc is installed. Each run is over when
// the prompt is back and the program has written nothing more for a while: the figure is
// the time of its last byte after Enter. Medians of interleaved runs: later commands in
// kept sessions, and the first command after start-up in a fresh vantor and a fresh sh
// of each of FIRSTROUNDS rounds (a first command is one Enter per start: more rounds
// than the least, so that a busy host's stray runs do not move the median). Goals:
// within 1.2 x of the plain shell, each, and faster than mc.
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

enum { RUNS = 41, FIRSTROUNDS = 3 * bench::ROUNDS };
const double GOAL = 1.2;

const char* const COMMANDS[2] = {"noop", "uname"};

struct Session {
    const char* what;
    std::unique_ptr<e2e::Term> t;
    bool (*typed)(e2e::Term&, const std::string&);   // the line is on the screen, Enter not yet taken
    bool (*back)(e2e::Term&, const std::string&);    // the prompt is back
    std::vector<double> ms[2];
};

bool vantor_typed(e2e::Term& t, const std::string& cmd) { return t.rowText(24) == "C>" + cmd; }
bool vantor_back(e2e::Term& t, const std::string&) { return t.rowText(24) == "C>"; }

bool sh_typed(e2e::Term& t, const std::string& cmd) { return t.rowText(t.cursorRow()) == "$ " + cmd; }
bool sh_back(e2e::Term& t, const std::string& cmd) {
    int r = t.cursorRow();
    if (r <= 0 || t.rowText(r) != "$")
        return false;
    for (int k = r - 1; k >= 0 && k >= r - 2; k--)
        if (t.rowText(k) == "$ " + cmd)
            return true;
    return false;
}

// mc's command line is the row above the key bar.
bool mc_typed(e2e::Term& t, const std::string& cmd) { return t.rowText(23).find(cmd) != std::string::npos; }
bool mc_back(e2e::Term& t, const std::string& cmd) {
    return t.rowText(23).find(cmd) == std::string::npos &&
           t.rowText(24).find("Quit") != std::string::npos && t.contains("dir0");
}

bool run(Session& s, int which) {
    e2e::Term& t = *s.t;
    std::string cmd = COMMANDS[which];
    t.send(cmd);
    if (!t.waitFor([&] { return s.typed(t, cmd); }, 5000))
        return false;
    t.settle(30);
    auto t0 = std::chrono::steady_clock::now();
    t.key(e2e::Key::Enter);
    double ms = bench::drawn(t, t0, [&] { return s.back(t, cmd); }, 40);
    if (ms < 0)
        return false;
    s.ms[which].push_back(ms);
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
    fs::create_symlink("/bin/uname", home + "/bin/uname");   // for drive C: only
    const char* hostpath = std::getenv("PATH");
    std::string path = "PATH=" + std::string(hostpath ? hostpath : "/usr/bin:/bin") + ":" + home + "/bin";

    std::vector<Session> ss;
    auto start = [&](std::vector<Session>& into, const char* what, e2e::Options o,
                     bool (*typed)(e2e::Term&, const std::string&), bool (*back)(e2e::Term&, const std::string&),
                     bool (*ready)(e2e::Term&)) {
        auto t = std::make_unique<e2e::Term>(o);
        if (!t->started() || !t->waitFor([&] { return ready(*t); }, 10000) || !t->settle(100)) {
            std::printf("%s: did not start\n%s", what, t->dump().c_str());
            return false;
        }
        into.push_back({what, std::move(t), typed, back, {}});
        return true;
    };
    auto vready = [](e2e::Term& t) { return vantor_back(t, ""); };
    auto shready = [](e2e::Term& t) { return t.rowText(t.cursorRow()) == "$"; };
    e2e::Options v = bench::vantoropts(home);
    v.env.push_back(path);
    e2e::Options vc = v;
    // Drive C: only: the folder on it is all of PATH.
    vc.env.push_back("DOSDRIVES=C=" + home);
    vc.env.push_back("PATH=" + home + "/bin");
    e2e::Options sh;
    sh.argv = {"/bin/sh", "-i"};
    sh.cwd = home;
    sh.cleanEnv = true;
    sh.stderrToPipe = false;   // the prompt goes to standard error
    sh.env = {"HOME=" + home, "PS1=$ ", path};

    // The first command after start-up: a fresh vantor and a fresh sh in each round.
    std::vector<double> first[2][2];   // [vantor, sh][command]
    for (int round = 0; round < FIRSTROUNDS; round++)
        for (int which = 0; which < 2; which++)
            for (int k = 0; k < 2; k++) {
                int peer = (k + round) % 2;
                std::vector<Session> one;
                if (!(peer ? start(one, "sh", sh, sh_typed, sh_back, shready)
                           : start(one, "vantor", v, vantor_typed, vantor_back, vready)))
                    return 1;
                if (!run(one[0], which)) {
                    std::printf("%s: the first Enter did not come back\n%s", one[0].what, one[0].t->dump().c_str());
                    return 1;
                }
                first[peer][which].push_back(one[0].ms[which].back() * 1000);
            }

    if (!start(ss, "vantor, default drives", v, vantor_typed, vantor_back, vready) ||
        !start(ss, "vantor, drive C: only", vc, vantor_typed, vantor_back, vready) ||
        !start(ss, "sh", sh, sh_typed, sh_back, shready))
        return 1;
    std::string mc = bench::findmc();
    if (!mc.empty()) {
        e2e::Options m = bench::mcopts(mc, home);
        m.env.push_back(path);
        if (!start(ss, "mc", m, mc_typed, mc_back, [](e2e::Term& t) { return mc_back(t, "noop"); }))
            return 1;
    }
    for (int i = 0; i < RUNS; i++) {
        for (Session& s : ss)
            for (int which = 0; which < 2; which++)
                if (!run(s, which)) {
                    std::printf("%s: Enter on `%s` did not come back\n%s", s.what, COMMANDS[which],
                                s.t->dump().c_str());
                    return 1;
                }
    }
    int missed = 0;
    char what[160];
    for (int which = 0; which < 2; which++) {
        std::printf("Enter on `%s` to its output and the next prompt, ms (median, range):\n", COMMANDS[which]);
        std::vector<double> med;
        for (Session& s : ss) {
            std::vector<double> us;
            for (double ms : s.ms[which])
                us.push_back(ms * 1000);
            med.push_back(bench::median(s.ms[which]));
            std::printf("  %-38s %s\n", s.what, bench::spread(us, 1000, 2).c_str());
        }
        std::printf("  %-38s %s\n", "first command, vantor (fresh each round)", bench::spread(first[0][which], 1000, 2).c_str());
        std::printf("  %-38s %s\n", "first command, sh (fresh each round)", bench::spread(first[1][which], 1000, 2).c_str());
        double r0 = med[0] / med[2], r1 = med[1] / med[2];
        double rf = bench::median(first[0][which]) / bench::median(first[1][which]);
        std::snprintf(what, sizeof what, "`%s`, default drives, within %.1fx sh (%.2f)", COMMANDS[which], GOAL, r0);
        missed += bench::goal(what, r0 <= GOAL);
        std::snprintf(what, sizeof what, "`%s`, drive C: only, within %.1fx sh (%.2f)", COMMANDS[which], GOAL, r1);
        missed += bench::goal(what, r1 <= GOAL);
        std::snprintf(what, sizeof what, "`%s` as the first command after start-up within %.1fx sh (%.2f)",
                      COMMANDS[which], GOAL, rf);
        missed += bench::goal(what, rf <= GOAL);
        if (!mc.empty()) {
            std::snprintf(what, sizeof what, "`%s`, default drives, faster than mc (%.2f)", COMMANDS[which], med[0] / med[3]);
            missed += bench::goal(what, med[0] < med[3]);
        }
    }
    if (mc.empty())
        std::printf("mc: not installed (apt-get install mc)\n");
    ss.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
    return missed ? 1 : 0;
}
