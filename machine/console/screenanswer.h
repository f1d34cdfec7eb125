// The answer of the machine's own pseudo-terminal to the screen query (ESC [ ? 5876 y):
// ESC P > 5876 ; row ; col | the page's 4000 bytes of cells in hex ESC \, followed by
// the cursor report (ESC [ row ; col R) asked for after the query, which every terminal
// sends and so ends the wait.
#pragma once
#include <cstdint>
#include <string>

inline constexpr char SCREEN_QUERY[] = "\x1b[?5876y\x1b[6n";

struct ScreenAnswer {
    bool got = false;        // a whole, well-formed screen answer came
    uint8_t cells[4000];     // its cells
    int row = 0, col = 0;    // its cursor
};

// Take the answer and the cursor report out of what the terminal has sent so far
// (in, with the bytes of one read appended each time); what is left in `in` is the
// keys typed meanwhile. True once the cursor report has come.
bool screenanswer_take(std::string& in, ScreenAnswer* a);
