// What the terminal gets for the commonest keys, from vantor in an 80 x 25
// pseudo-terminal with the default drives: the bytes and the write calls for a character
// typed at the prompt, and for the pointer moved down one entry in the directory window
// (keypad + opens it on the home folder). Medians of several keys; writes from the
// process's own count of write calls.
// Goals: a typed character at most 4 bytes in one write; a pointer move at most 40 bytes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/termbench.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

struct Cost {
    std::vector<double> bytes, writes;
};

// Send the key, wait until ready() and quiet; note what it cost.
template <class Ready>
bool measure(e2e::Term& t, const std::string& keys, Ready ready, Cost& c) {
    uint64_t b0 = t.bytesRead();
    long w0 = bench::writes(t.pid());
    t.send(keys);
    if (bench::drawn(t, std::chrono::steady_clock::now(), ready, 60) < 0)
        return false;
    c.bytes.push_back(static_cast<double>(t.bytesRead() - b0));
    c.writes.push_back(static_cast<double>(bench::writes(t.pid()) - w0));
    return true;
}

}  // namespace

int main() {
    std::string root;
    std::string home = bench::homewith("/tmp/vantor-bench-keys", 30, &root);
    if (root.empty())
        return 1;

    e2e::Options v = bench::vantoropts(home);
    e2e::Term t(v);
    if (!t.started() || !t.waitForRow(24, "C>", 10000) || !t.settle(100)) {
        std::printf("vantor did not start\n%s", t.dump().c_str());
        return 1;
    }
    Cost typed, moved;
    std::string line = "C>";
    for (char ch : std::string("abcdefghij")) {
        line += ch;
        if (!measure(t, std::string(1, ch), [&] { return t.rowText(24) == line; }, typed)) {
            std::printf("the typed character did not show\n%s", t.dump().c_str());
            return 1;
        }
    }
    for (int i = 0; i < 10; i++)
        t.key(e2e::Key::Backspace);
    t.settle(60);
    t.key(e2e::Key::KpPlus);
    if (!t.waitForRow(1, "C:\\*.*", 5000) || !t.settle(100)) {
        std::printf("the directory window did not open\n%s", t.dump().c_str());
        return 1;
    }
    std::string down = t.keyBytesFor(e2e::Key::Down);
    for (int i = 0; i < 10; i++) {
        std::string before = t.dump();
        if (!measure(t, down, [&] { return t.dump() != before; }, moved)) {
            std::printf("the pointer did not move\n%s", t.dump().c_str());
            return 1;
        }
    }
    t.kill();
    std::error_code ec;
    fs::remove_all(root, ec);

    double tb = bench::median(typed.bytes), tw = bench::median(typed.writes);
    double mb = bench::median(moved.bytes), mw = bench::median(moved.writes);
    std::printf("%-44s %8s %8s\n", "(medians)", "bytes", "writes");
    std::printf("%-44s %8.0f %8.0f\n", "a character typed at the prompt", tb, tw);
    std::printf("%-44s %8.0f %8.0f\n", "pointer down one entry, directory window", mb, mw);
    int missed = bench::goal("a typed character at most 4 bytes in one write", tb <= 4 && tw <= 1);
    missed += bench::goal("a pointer move at most 40 bytes", mb <= 40);
    return missed ? 1 : 0;
}
