// The viewer on a 100 MB log file in the real vantor (80 x 25 pseudo-terminal, temporary
// drive): End from the first page to the last, against `wc -l` of the same file,
// interleaved in one run (goal: within 3x), with the bytes sent to the terminal during
// End (goal: no more than a full screen per frame at 60 frames a second); PgDn: time and
// bytes per key (goals: within one frame, 1/60 s, and one full screen, 12 KB). Beside
// them, End in this process on the headless machine: the viewer's own work with no
// terminal to feed, against the same `wc -l`.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "machine/console/console.h"
#include "screen/border.h"
#include "screen/vscreen.h"
#include "tests/harness/harness.h"
#include "view/fileview.h"

namespace fs = std::filesystem;

using bench::median;

namespace {

enum { RUNS = 3, PGDNS = 40, LINELEN = 80 };
const long FILEBYTES = 100L << 20;
const double RATIO = 3.0;
const double FRAME = 1e6 / 60;   // microseconds
const double SCREENBYTES = 12 * 1024;

long makefile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return -1;
    long lines = 0;
    char line[LINELEN + 1];
    for (long n = 0; n < FILEBYTES; n += LINELEN, lines++) {
        int k = std::snprintf(line, sizeof line, "2026-12-25 04:%02ld:%02ld host daemon[%ld]: entry %09ld status ok",
                              lines / 60 % 60, lines % 60, lines % 997, lines);
        while (k < LINELEN - 1)
            line[k++] = '.';
        line[LINELEN - 1] = '\n';
        std::fwrite(line, 1, LINELEN, f);
    }
    std::fclose(f);
    return lines;
}

// `wc -l` of the file: microseconds, or -1.
double wc(const std::string& path) {
    auto t0 = bench::Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execlp("wc", "wc", "-l", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    double us = bench::since(t0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? us : -1;
}

std::string entry(long n) {
    char s[16];
    std::snprintf(s, sizeof s, "entry %09ld", n);
    return s;
}

// End in this process: the time from the viewer's first wait for a key (End handed
// over) to its second (Esc handed over), in microseconds.
bench::Clock::time_point waits[2];
int nwaits = 0;
void idle() {
    if (nwaits < 2)
        waits[nwaits] = bench::Clock::now();
    mach_pushkey(nwaits++ == 0 ? 0x4F00 : 0x011B);
}
double headlessend(const std::string& drivec) {
    static bool started = false;
    if (!started) {
        setenv("DOSDRIVES", ("C=" + drivec).c_str(), 1);
        mach_start(MACH_HEADLESS);
        Vinit();
        Binit();
        mach_setidlehook(idle);
        started = true;
    }
    nwaits = 0;
    fileview("C:\\BIG.LOG");
    return std::chrono::duration<double, std::micro>(waits[1] - waits[0]).count();
}

}  // namespace

int main() {
    std::string drivec, home;
    std::string root = bench::tempdrives("/tmp/vantor-bench-view", &drivec, &home);
    if (root.empty())
        return 1;
    std::string path = drivec + "/big.log";
    long lines = makefile(path);
    if (lines < 0 || wc(path) < 0) {
        std::printf("view_bench: cannot make the file or run wc\n");
        return 1;
    }
    // The last page starts at the last multiple of 21 lines.
    long lastpage = (lines / 21) * 21;
    if (lastpage == lines)
        lastpage -= 21;

    e2e::Options o;
    o.argv = {e2e::built("vantor")};
    o.cwd = drivec;
    o.cleanEnv = true;
    o.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec, "FULLCOLOR=y"};
    e2e::Term t(o);
    bool ok = t.started() && t.waitForRow(24, "C>", 10000) && t.settle(60);
    if (ok) {
        t.chr('/');
        t.settle(40);
        t.chr('f');
        t.settle(40);
        t.chr('v');
        ok = t.waitForText("Type the name of the file you want to view.");
        t.send("big.log");
        t.key(e2e::Key::Enter);
        ok = ok && t.waitForRow(24, "to scan.") && t.settle(60);
    }
    if (!ok) {
        std::printf("view_bench: the viewer did not open\n%s", t.dump().c_str());
        return 1;
    }

    std::vector<double> ends, wcs, endbytes;
    for (int i = 0; i < RUNS && ok; i++) {
        wcs.push_back(wc(path));
        t.key(e2e::Key::Home);
        ok = t.waitFor([&] { return t.text(2, 1, 78).find(entry(0)) != std::string::npos; }) && t.settle(60);
        uint64_t b0 = t.bytesRead();
        auto t0 = bench::Clock::now();
        t.key(e2e::Key::End);
        ok = ok && t.waitFor([&] { return t.text(2, 1, 78).find(entry(lastpage)) != std::string::npos &&
                                          t.rowText(24).find("to scan.") != std::string::npos; },
                             300000);
        ends.push_back(bench::since(t0));
        t.settle(60);
        endbytes.push_back(static_cast<double>(t.bytesRead() - b0));
    }
    std::vector<double> pgdn, pgbytes;
    if (ok) {
        t.key(e2e::Key::Home);
        ok = t.waitFor([&] { return t.text(2, 1, 78).find(entry(0)) != std::string::npos; }) && t.settle(60);
        for (int k = 1; k <= PGDNS && ok; k++) {
            uint64_t b0 = t.bytesRead();
            auto t0 = bench::Clock::now();
            t.key(e2e::Key::PgDn);
            ok = t.waitFor([&] { return t.text(2, 1, 78).find(entry(21L * k)) != std::string::npos; });
            pgdn.push_back(bench::since(t0));
            t.settle(30);
            pgbytes.push_back(static_cast<double>(t.bytesRead() - b0));
        }
    }
    t.key(e2e::Key::Esc);
    if (!ok) {
        std::error_code ec;
        fs::remove_all(root, ec);
        std::printf("view_bench: a run did not finish\n%s", t.dump().c_str());
        return 1;
    }

    std::vector<double> local, localwc;
    for (int i = 0; i < RUNS; i++) {
        localwc.push_back(wc(path));
        local.push_back(headlessend(drivec));
    }
    std::error_code ec2;
    fs::remove_all(root, ec2);

    double end = median(ends), w = median(wcs), eb = median(endbytes);
    double ratio = end / w;
    double frames = end / FRAME + 2;
    std::printf("End on a %ld MB file of %ld lines: %.1f ms; wc -l: %.1f ms; ratio %.2f (goal within %.0fx): %s\n",
                FILEBYTES >> 20, lines, end / 1000, w / 1000, ratio, RATIO, ratio <= RATIO ? "met" : "not met");
    std::printf("bytes sent during End: %.0f (goal at most %.0f, a full screen for each of %.0f frames): %s\n", eb,
                frames * SCREENBYTES, frames, eb <= frames * SCREENBYTES ? "met" : "not met");
    double pt = median(pgdn), pb = median(pgbytes);
    std::printf("PgDn: %.2f ms a key (goal under %.1f ms): %s; %.0f bytes a key (goal under %.0f): %s\n", pt / 1000,
                FRAME / 1000, pt < FRAME ? "met" : "not met", pb, SCREENBYTES, pb < SCREENBYTES ? "met" : "not met");
    double le = median(local), lw = median(localwc);
    std::printf("End in process on the headless machine (the viewer's own work): %.1f ms; wc -l: %.1f ms; "
                "ratio %.2f (goal within %.0fx): %s\n",
                le / 1000, lw / 1000, le / lw, RATIO, le / lw <= RATIO ? "met" : "not met");
    return 0;
}
