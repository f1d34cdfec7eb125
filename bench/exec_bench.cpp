// A host program writing 10 MB of text through the machine (its pseudo-terminal and
// emulated screen into video memory), against the same program writing straight to a
// plain pseudo-terminal that this program drains as a terminal would read it (the
// floor), and under `script -q -c` (to a drained pseudo-terminal, and to /dev/null:
// script's own cost). Medians of interleaved runs. Goal: machine / plain terminal
// within 1.2.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "bench/benchutil.h"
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

// A program (argv, found along PATH) with its output on a pseudo-terminal drained here
// (to_pty) or on /dev/null: the time until it has ended, or -1 when it failed.
double hostrun(std::vector<std::string> args, bool to_pty) {
    int master = -1, slave = -1;
    if (to_pty && !bench::pty80x25(&master, &slave))
        return -1;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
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
        execvp(argv[0], argv.data());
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
        std::fprintf(stderr, "exec_bench: %s failed\n", args[0].c_str());
        return -1;
    }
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
    for (int i = 0; i < 9; ++i) {
        m.push_back(machine_run());
        std::string fix = std::string(BUILD_DIR) + "/fixtures/execfix";
        std::string n = std::to_string(kBytes);
        std::string cmd = fix + " flood " + n;
        double a = hostrun({fix, "flood", n}, true);
        double b = hostrun({"script", "-q", "-c", cmd, "/dev/null"}, true);
        double c = hostrun({"script", "-q", "-c", cmd, "/dev/null"}, false);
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
