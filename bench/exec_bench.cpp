// A host program writing 10 MB of text through the machine (its pseudo-terminal and
// emulated screen into video memory), against the same program writing straight to a
// plain pseudo-terminal that this program drains as a terminal would read it (the
// floor), and under `script -q -c` (to a drained pseudo-terminal, and to /dev/null:
// script's own cost). Medians of interleaved runs. Goal: machine / plain terminal
// within 1.2.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/exec/exec.h"

namespace {

const long kBytes = 10L * 1024 * 1024;

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double machine_run() {
    std::string tail = " flood " + std::to_string(kBytes);
    uint8_t t[130];
    t[0] = static_cast<uint8_t>(tail.size());
    std::memcpy(t + 1, tail.data(), tail.size());
    t[1 + tail.size()] = '\r';
    EXECPARM pb = {nullptr, t, nullptr, nullptr};
    double t0 = now();
    int r = dos_exec("F:\\EXECFIX.EXE", &pb);
    double t1 = now();
    if (r != 0 || dos_getretcode() != 0) {
        std::fprintf(stderr, "exec_bench: the machine could not run the program (%d)\n", r);
        std::exit(1);
    }
    return t1 - t0;
}

// script -q -c "<fixture> flood N" /dev/null, its output read from a pseudo-terminal
// (to_pty) or sent to /dev/null.
double script_run(bool to_pty) {
    std::string cmd = std::string(BUILD_DIR) + "/fixtures/execfix flood " + std::to_string(kBytes);
    int master = -1, slave = -1;
    if (to_pty) {
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
            return -1;
    }
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        int out = to_pty ? slave : open("/dev/null", O_WRONLY);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (to_pty) {
            setsid();
            close(master);
        }
        execlp("script", "script", "-q", "-c", cmd.c_str(), "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (to_pty) {
        close(slave);
        static char buf[65536];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
        }
        close(master);
    }
    int st;
    waitpid(pid, &st, 0);
    double t1 = now();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "exec_bench: script failed\n");
        return -1;
    }
    return t1 - t0;
}

// The fixture with its output on a plain pseudo-terminal, drained here.
double plain_run() {
    std::string prog = std::string(BUILD_DIR) + "/fixtures/execfix";
    std::string n = std::to_string(kBytes);
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return -1;
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        execl(prog.c_str(), "execfix", "flood", n.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    static char buf[65536];
    for (;;) {
        ssize_t r = read(master, buf, sizeof buf);
        if (r <= 0)
            break;
    }
    close(master);
    int st;
    waitpid(pid, &st, 0);
    double t1 = now();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return -1;
    return t1 - t0;
}

double med(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/vantor-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    std::string drives = std::string("C=") + dir + ";F=" + BUILD_DIR + "/fixtures";
    setenv("DOSDRIVES", drives.c_str(), 1);
    unsetenv("DOSSTATE");
    if (chdir(dir) != 0)
        return 1;
    mach_start(MACH_HEADLESS);

    std::vector<double> m, p, sc, sn;
    for (int i = 0; i < 5; ++i) {
        m.push_back(machine_run());
        double a = plain_run();
        double b = script_run(true);
        double c = script_run(false);
        if (a >= 0) p.push_back(a);
        if (b >= 0) sc.push_back(b);
        if (c >= 0) sn.push_back(c);
    }
    double mm = med(m), pm = med(p);
    std::printf("10 MB of text through the machine:   %.3f s\n", mm);
    std::printf("the same to a plain terminal:        %.3f s\n", pm);
    std::printf("the same under script -q -c:         %.3f s\n", med(sc));
    std::printf("  (script to /dev/null:              %.3f s)\n", med(sn));
    std::printf("ratio machine / plain terminal:      %.2f\n", mm / pm);
    std::printf("goal: within 1.2 x of a plain terminal: %s\n", pm > 0 && mm <= 1.2 * pm ? "met" : "MISSED");
    rmdir(dir);
    return 0;
}
