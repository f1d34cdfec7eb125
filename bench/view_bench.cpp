// The viewer as users meet it: the real vantor in an 80 x 25 pseudo-terminal with the
// default drive table (C: the home folder), a 1 GB log file in the home folder viewed
// with File > View. In each of ROUNDS interleaved rounds a fresh shell opens the file and
//   - End walks from the first page to the last: against `wc -l` of the same file, run
//     as a process in the same round (goal: within 1.5x);
//   - Home, then End again: the viewer already knows where the pages lie (goal: at once,
//     under 50 ms).
// A run is over when the last page is on the screen and the shell has written nothing
// more for a while; the figure is the time of its last byte. Beside them: the bytes sent
// to the terminal during the first End (bounded by the frame rate) and PgDn's time and
// bytes per key. The file is made once under /tmp/vantor-viewbench and kept.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

enum { PGDNS = 40, LINELEN = 80 };
const long long FILEBYTES = 1LL << 30;
const double RATIO = 1.5;
const double AGAIN = 50;               // ms: the second End
const double FRAME = 1000.0 / 60;      // ms
const double SCREENBYTES = 12 * 1024;
const char* const BASE = "/tmp/vantor-viewbench";

// The log, unless a whole one is there: -> its lines, or -1.
long long makefile(const std::string& path) {
    // Not a whole number of pages: the last page shows lines and the end of the file.
    long long lines = FILEBYTES / LINELEN - 10;
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) == static_cast<unsigned long long>(lines * LINELEN))
        return lines;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return -1;
    char line[LINELEN + 1];
    for (long long n = 0; n < lines; n++) {
        int k = std::snprintf(line, sizeof line, "2026-12-25 04:%02lld:%02lld host daemon[%lld]: entry %09lld status ok",
                              n / 60 % 60, n % 60, n % 997, n);
        while (k < LINELEN - 1)
            line[k++] = '.';
        line[LINELEN - 1] = '\n';
        std::fwrite(line, 1, LINELEN, f);
    }
    return std::fclose(f) == 0 ? lines : -1;
}

std::string entry(long long n) {
    char s[24];
    std::snprintf(s, sizeof s, "entry %09lld", n);
    return s;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string home = std::string(BASE) + "/home";
    fs::create_directories(home);
    std::string path = home + "/big.log";
    long long lines = makefile(path);
    if (lines < 0 || lines % 21 == 0 || bench::process({"wc", "-l", path}) < 0) {
        std::printf("view_bench: cannot make the file or run wc\n");
        return 1;
    }
    // The last page starts at the last multiple of 21 lines.
    long long lastpage = (lines / 21) * 21;
    auto onpage = [&](e2e::Term& t, long long first) {
        return t.text(2, 1, 78).find(entry(first)) != std::string::npos &&
               t.rowText(24).find("to scan.") != std::string::npos;
    };

    std::vector<double> ends, agains, wcs, endbytes, pgdn, pgbytes;
    for (int round = 0; round < bench::ROUNDS; round++) {
        if (round % 2 == 0)
            wcs.push_back(bench::process({"wc", "-l", path}));
        e2e::Term t(bench::vantoropts(home));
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
            ok = ok && t.waitFor([&] { return onpage(t, 0); }) && t.settle(60);
        }
        if (!ok) {
            std::printf("view_bench: the viewer did not open\n%s", t.dump().c_str());
            return 1;
        }
        uint64_t b0 = t.bytesRead();
        auto t0 = bench::Clock::now();
        t.key(e2e::Key::End);
        double ms = bench::drawn(t, t0, [&] { return onpage(t, lastpage); }, 60, 300000);
        endbytes.push_back(static_cast<double>(t.bytesRead() - b0));
        t.key(e2e::Key::Home);
        ok = ms >= 0 && t.waitFor([&] { return onpage(t, 0); }) && t.settle(60);
        t0 = bench::Clock::now();
        t.key(e2e::Key::End);
        double again = ok ? bench::drawn(t, t0, [&] { return onpage(t, lastpage); }, 60, 300000) : -1;
        if (again < 0) {
            std::printf("view_bench: End did not reach the last page\n%s", t.dump().c_str());
            return 1;
        }
        ends.push_back(ms * 1000);
        agains.push_back(again * 1000);
        if (round == bench::ROUNDS - 1) {
            t.key(e2e::Key::Home);
            ok = t.waitFor([&] { return onpage(t, 0); }) && t.settle(60);
            for (int k = 1; k <= PGDNS && ok; k++) {
                uint64_t p0 = t.bytesRead();
                t0 = bench::Clock::now();
                t.key(e2e::Key::PgDn);
                double d = bench::drawn(t, t0, [&] { return onpage(t, 21LL * k); }, 30);
                ok = d >= 0;
                pgdn.push_back(d * 1000);
                pgbytes.push_back(static_cast<double>(t.bytesRead() - p0));
            }
        }
        t.key(e2e::Key::Esc);
        t.settle(40);
        if (round % 2 == 1)
            wcs.push_back(bench::process({"wc", "-l", path}));
    }

    double end = bench::median(ends), w = bench::median(wcs), again = bench::median(agains) / 1000;
    std::printf("End on a %lld MB file of %lld lines, ms: %s\n", FILEBYTES >> 20, lines, bench::spread(ends).c_str());
    std::printf("wc -l of the same file, ms:               %s\n", bench::spread(wcs).c_str());
    std::printf("End after Home (pages known), ms:         %s\n", bench::spread(agains).c_str());
    int missed = 0;
    char what[160];
    std::snprintf(what, sizeof what, "End within %.1fx wc -l (%.2f)", RATIO, end / w);
    missed += bench::goal(what, end <= RATIO * w);
    std::snprintf(what, sizeof what, "End after Home under %.0f ms (%.1f ms)", AGAIN, again);
    missed += bench::goal(what, again < AGAIN);
    double eb = bench::median(endbytes), frames = end / 1000 / FRAME + 2;
    std::snprintf(what, sizeof what, "bytes sent during End at most a full screen a frame (%.0f of %.0f)", eb,
                  frames * SCREENBYTES);
    missed += bench::goal(what, eb <= frames * SCREENBYTES);
    double pt = bench::median(pgdn) / 1000, pb = bench::median(pgbytes);
    std::printf("PgDn a key, ms: %s; bytes: %s\n", bench::spread(pgdn).c_str(), bench::spread(pgbytes, 1, 0).c_str());
    std::snprintf(what, sizeof what, "PgDn within a frame, %.1f ms (%.2f ms)", FRAME, pt);
    missed += bench::goal(what, pt < FRAME);
    std::snprintf(what, sizeof what, "PgDn under a full screen, %.0f bytes (%.0f)", SCREENBYTES, pb);
    missed += bench::goal(what, pb < SCREENBYTES);
    return missed ? 1 : 0;
}
