// A host program writing 10 MB of text through the machine (its pseudo-terminal and
// emulated screen into video memory), against the same program under `script -q -c`
// in the same run. script's output goes to a pseudo-terminal that this program drains,
// as a terminal would read it (figure "script"), and to /dev/null (figure "script to
// /dev/null", script's own cost alone). Goal: machine / script under 1.5.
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

    // Best of three each, taken in turn.
    double m = 1e9, s = 1e9, sn = 1e9;
    for (int i = 0; i < 3; ++i) {
        double a = machine_run();
        double b = script_run(true);
        double c = script_run(false);
        if (a < m) m = a;
        if (b >= 0 && b < s) s = b;
        if (c >= 0 && c < sn) sn = c;
    }
    std::printf("10 MB of text through the machine:   %.3f s\n", m);
    std::printf("the same under script -q -c:         %.3f s\n", s);
    std::printf("  (script to /dev/null:              %.3f s)\n", sn);
    std::printf("ratio machine / script:              %.2f (goal under 1.5)\n", m / s);
    rmdir(dir);
    return 0;
}
