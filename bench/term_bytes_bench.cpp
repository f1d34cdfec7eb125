// Bytes sent to the terminal for typical screen updates: the fixture screenfix (mode
// "bench") runs in an 80 x 25 pseudo-terminal and the bytes read from it are counted
// for each update it makes on a key:
//   r  a full repaint: all 2000 cells change, in runs of six cells per colour
//   c  one cell changes
//   b  the highlight bar of a 20-column menu moves down one row (after m opens it)
// Goals on a 16-colour terminal: under 12 KB, under 20 bytes, under 100 bytes. The same
// updates with 24-bit colour (COLORTERM=truecolor) are printed beside them.
#include <cstdio>
#include <string>

#include "tests/harness/harness.h"

namespace {

struct Step {
    char key;
    const char* what;
    long goal;  // bytes; 0: not measured
};

const Step kSteps[] = {
    {'r', "full repaint (2000 cells, mixed colours)", 12 * 1024},
    {'c', "one-cell change", 20},
    {'m', "open the menu", 0},
    {'b', "highlight bar down one row", 100},
};

// Returns the number of goals missed; goals are for the 16-colour terminal, 24-bit
// colour is printed for comparison.
int run(const char* label, const char* colorterm) {
    e2e::Options o;
    o.argv = {e2e::fixture("screenfix"), "bench"};
    if (colorterm) o.env = {std::string("COLORTERM=") + colorterm};
    e2e::Term t(o);
    if (!t.started() || !t.waitForRow(24, "bench ready", 5000) || !t.settle(150, 5000)) {
        std::printf("%s: the fixture did not start\n%s", label, t.dump().c_str());
        return 1;
    }
    int missed = 0;
    for (const Step& s : kSteps) {
        uint64_t before = t.bytesRead();
        t.send(std::string(1, s.key));
        t.waitFor([&] { return t.bytesRead() > before; }, 3000);
        t.settle(150, 5000);
        long n = (long)(t.bytesRead() - before);
        if (!s.goal) continue;
        if (colorterm) {
            std::printf("%-10s %-42s %7ld bytes\n", label, s.what, n);
            continue;
        }
        bool ok = n < s.goal;
        if (!ok) missed++;
        std::printf("%-10s %-42s %7ld bytes  (goal < %ld)%s\n", label, s.what, n, s.goal,
                    ok ? "" : "  MISSED");
    }
    t.send("q");
    t.waitExit(3000);
    return missed;
}

}  // namespace

int main() {
    int missed = run("16 colours", nullptr);
    run("24-bit", "truecolor");
    return missed ? 1 : 0;
}
