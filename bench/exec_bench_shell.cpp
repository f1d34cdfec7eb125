// A DOS built-in from the typing line: the time from Enter on `ver` until the next
// prompt stands on the bottom row of vantor (in an 80 x 25 pseudo-terminal, on a
// temporary drive), against the bare run of the same line, `COMMAND.COM /C VER`
// under `script -q -c`, until script has ended, in the same run. Medians of several
// runs. Goal: ratio under 1.5.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

using bench::median;

namespace {

enum { RUNS = 15 };
const double GOAL = 1.5;

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Enter on `ver` until the prompt is back: one figure per run, or empty on failure.
std::vector<double> shellruns(const std::string& drivec, const std::string& home) {
    std::vector<double> out;
    e2e::Options o;
    o.argv = {e2e::built("vantor")};
    o.cwd = drivec;
    o.cleanEnv = true;
    o.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec, "FULLCOLOR=y"};
    e2e::Term t(o);
    if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(60))
        return out;
    for (int i = 0; i < RUNS; i++) {
        t.send("ver");
        if (!t.waitFor([&] { return t.rowText(24) == "C>ver"; }))
            return {};
        t.settle(30);
        auto t0 = std::chrono::steady_clock::now();
        t.key(e2e::Key::Enter);
        // Until Enter is taken the bottom row reads "C>ver".
        if (!t.waitFor([&] { return t.rowText(24) == "C>"; }, 10000))
            return {};
        out.push_back(ms(t0, std::chrono::steady_clock::now()));
        t.settle(30);
    }
    if (!t.contains("DOS Version"))
        return {};
    return out;
}

// script -q -c "<drive-z>/command.com /C VER" /dev/null on a pseudo-terminal that this
// program drains, from the start until script has ended.
double scriptrun(const std::string& cwd, const std::string& home) {
    std::string cmd = e2e::built("drive-z") + "/command.com /C VER";
    int master = -1, slave = -1;
    if (!bench::pty80x25(&master, &slave))
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        std::string drives = "DOSDRIVES=C=" + cwd;
        std::string h = "HOME=" + home;
        char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(h.c_str()),
                       const_cast<char*>(drives.c_str()), const_cast<char*>("TERM=xterm-256color"),
                       nullptr};
        execle("/usr/bin/script", "script", "-q", "-c", cmd.c_str(), "/dev/null",
               static_cast<char*>(nullptr), env);
        _exit(127);
    }
    close(slave);
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        if (read(master, buf, sizeof buf) <= 0)
            break;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return -1;
    return ms(t0, std::chrono::steady_clock::now());
}

}  // namespace

int main() {
    std::string drivec, home;
    std::string root = bench::tempdrives("/tmp/vantor-bench-ver", &drivec, &home);
    if (root.empty())
        return 1;

    std::vector<double> shell = shellruns(drivec, home);
    std::vector<double> bare;
    for (int i = 0; i < RUNS; i++) {
        double m = scriptrun(drivec, home);
        if (m < 0) {
            bare.clear();
            break;
        }
        bare.push_back(m);
    }
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("%-44s %10s\n", "", "ms");
    if (shell.empty()) {
        std::printf("vantor did not run `ver`\n");
        return 1;
    }
    double s = median(shell);
    std::printf("%-44s %10.2f\n", "vantor: Enter on `ver` to the next prompt", s);
    if (bare.empty()) {
        std::printf("%-44s %10s\n", "script -q -c 'COMMAND.COM /C VER'", "(did not run)");
        return 0;
    }
    double b = median(bare);
    std::printf("%-44s %10.2f\n", "script -q -c 'COMMAND.COM /C VER'", b);
    std::printf("ratio %.2f; goal: under %.1f: %s\n", s / b, GOAL, s / b < GOAL ? "met" : "MISSED");
    return 0;
}
