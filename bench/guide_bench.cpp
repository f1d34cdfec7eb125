// The resident guide: how much of the session's arena it keeps (its memory block as
// the memory control blocks show it), its packed help against the same help as plain
// text, and the delay its keyboard handler adds to each key typed at the shell's typing
// line (vantor with the guide resident against vantor alone, key for key in one run,
// each key timed from its bytes to its echo on the screen).
// Goals: resident under 12 KB, packing saves at least a third, under 1 ms per key.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "guide/helpdata.h"
#include "guide/install.h"
#include "guide/popup.h"
#include "guide/resdata.h"
#include "machine/console/console.h"
#include "machine/exec/resident.h"
#include "machine/kernel/doskernel.h"
#include "tests/harness/harness.h"

namespace {

enum { KEYS = 120 };

// Install as the guide does, on a headless machine, and read its block's size.
unsigned residentbytes() {
    mach_start(MACH_HEADLESS);
    uint8_t* block = dos_segptr(dos_pspseg());
    const uint8_t pat[2] = {0, '>'};
    unsigned end = kelda_layout(block + RES_DATAPARA * 16, pat, 2);
    dos_setvect(0x09, reinterpret_cast<dos_vector>(kelda_key));
    unsigned bytes = (RES_DATAPARA + 1) * 16 + end;
    dos_keepresident((bytes + 15) / 16, 0);
    const uint8_t* mcb = dos_segptr(dos_pspseg() - 1);
    return (mcb[3] | (mcb[4] << 8)) * 16u;
}

bool shellready(e2e::Term& t) {
    return t.started() && t.waitForRow(0, "Command", 10000) && t.settle(80);
}

// One key at the typing line: from sending it to its echo on row 24, in microseconds.
double keyonce(e2e::Term& t, char c, size_t len) {
    auto t0 = bench::Clock::now();
    t.send(std::string(1, c));
    if (!t.waitFor([&] { return t.rowText(24).size() >= len; }, 5000))
        return -1;
    return bench::since(t0);
}

}  // namespace

int main() {
    unsigned res = residentbytes();
    std::printf("guide_bench: resident %u bytes (%.1f KB) of the arena; goal under 12 KB: %s\n", res,
                res / 1024.0, res < 12 * 1024 ? "met" : "NOT met");
    double saved = 1.0 - static_cast<double>(help_textsize) / static_cast<double>(help_plainsize);
    std::printf("guide_bench: explanations packed %u bytes (codetab, %u pairs, records) against %lu as "
                "plain text: %.0f%% saved; goal at least 33%%: %s\n",
                help_textsize, help_pairs, help_plainsize, saved * 100, saved >= 1.0 / 3 ? "met" : "NOT met");
    std::printf("guide_bench: the whole help image %u bytes, the pages %u bytes\n", help_imagesize,
                help_pagesize);

    std::string drivec, home;
    std::string root = bench::tempdrives("/tmp/guide-bench", &drivec, &home);
    if (root.empty())
        return 1;
    e2e::Options o;
    o.argv = {e2e::built("vantor")};
    o.cwd = drivec;
    o.cleanEnv = true;
    o.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec + ";E=" BUILD_DIR, "FULLCOLOR=y"};
    e2e::Term plain(o), guided(o);
    if (!shellready(plain) || !shellready(guided)) {
        std::printf("guide_bench: the shell did not start\n");
        return 1;
    }
    guided.send("E:\\KELDA\r");
    if (!guided.waitForText("Press any key", 10000)) {
        std::printf("guide_bench: kelda did not install\n");
        return 1;
    }
    guided.send("\r");
    guided.waitForText("Stay-Resident Termination", 5000);
    guided.settle(100);
    size_t base0 = plain.rowText(24).size(), base1 = guided.rowText(24).size();
    std::vector<double> a, b;
    for (int i = 0; i < KEYS; ++i) {
        char c = static_cast<char>('a' + i % 26);
        if (i % 40 == 0 && i > 0) {
            // Keep the line short: Esc empties the typing line.
            plain.send("\x1b");
            guided.send("\x1b");
            plain.settle(60);
            guided.settle(60);
            base0 = plain.rowText(24).size();
            base1 = guided.rowText(24).size();
        }
        double x = keyonce(plain, c, ++base0);
        double y = keyonce(guided, c, ++base1);
        if (x < 0 || y < 0) {
            std::printf("guide_bench: a key did not echo\n");
            return 1;
        }
        a.push_back(x);
        b.push_back(y);
    }
    double ma = bench::median(a), mb = bench::median(b);
    double added = (mb - ma) / 1000.0;
    std::printf("guide_bench: a key at the typing line: %.3f ms with the guide resident, %.3f ms "
                "without; added %.3f ms; goal under 1 ms: %s\n",
                mb / 1000.0, ma / 1000.0, added, added < 1.0 ? "met" : "NOT met");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
