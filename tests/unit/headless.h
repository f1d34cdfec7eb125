// Helpers for tests on the headless console: the machine started for a whole test
// program, the shadow buffer, the screen as text or as cells, and a script of keys handed over one at a time, each when the program waits for one, so
// that a dialog's discarding of typed-ahead keys never eats the script.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/console/console.h"
#include "screen/display.h"
#include "screen/vscreen.h"

namespace headless {

// Starts the headless machine once for the whole test program:
//   const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);
class Machine : public ::testing::Environment {
public:
    void SetUp() override { mach_start(MACH_HEADLESS); }
};

// The shadow buffer (what the next flush shows): a cell, and a row's characters from
// column from to column to.
namespace shadow {
inline CELL& at(int row, int col) { return Dbuffer()[row * VID_COLS + col]; }
inline std::string row(int r, int from, int to) {
    std::string s;
    for (int c = from; c <= to; c++)
        s += static_cast<char>(at(r, c).ch);
    return s;
}
}  // namespace shadow

// The whole screen's text, rows joined by '\n'.
// Row r of a virtual screen as text, trailing blanks removed.
inline std::string vsrow(int vs, int r) {
    CELL* cells = Vrows(vs)[r];
    std::string s;
    int rows = 0, cols = 0;
    Vsize(vs, &rows, &cols);
    for (int c = 0; c < cols; ++c)
        s += static_cast<char>(cells[c].ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

inline std::string screentext() {
    std::string s;
    const uint8_t* v = vram();
    for (int r = 0; r < VID_ROWS; ++r) {
        for (int c = 0; c < VID_COLS; ++c)
            s += static_cast<char>(v[(r * VID_COLS + c) * 2]);
        s += '\n';
    }
    return s;
}

// The screen's cells (character, attribute) as they stand.
inline std::vector<uint8_t> screencells() {
    return std::vector<uint8_t>(vram(), vram() + VID_BYTES);
}

// Characters and attributes of kept cells.
inline std::string text(const std::vector<uint8_t>& v, int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>(v[(row * VID_COLS + col + i) * 2]);
    return s;
}
inline int at(const std::vector<uint8_t>& v, int row, int col) {
    return v[(row * VID_COLS + col) * 2 + 1];
}

// The keys that type a string.
inline std::vector<uint16_t> typed(const char* s) {
    std::vector<uint16_t> k;
    for (; *s; ++s)
        k.push_back(static_cast<uint8_t>(*s));
    return k;
}

// The script: its keys, the next to hand over, and what to keep of the screen at each
// wait.
inline std::vector<uint16_t> g_keys;
inline size_t g_next;
inline void (*g_keep)();

inline void scriptidle() {
    if (g_keep)
        g_keep();
    if (g_next < g_keys.size())
        mach_pushkey(g_keys[g_next++]);
}

// Starts a script; `keep` runs at every wait before the next key is handed over.
inline void startscript(std::vector<uint16_t> keys, void (*keep)()) {
    g_keys = std::move(keys);
    g_next = 0;
    g_keep = keep;
    mach_setidlehook(scriptidle);
}

}  // namespace headless
