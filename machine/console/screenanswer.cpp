/*
 * Picks the machine's screen answer and the cursor report out of the bytes a terminal sent,
 * leaving the rest in order. screenanswer_take has body decode a complete answer, erases it, then
 * looks for the report. Until it returns true, the caller appends more input and calls again.
 */
#include "machine/console/screenanswer.h"

#include <cstdio>
#include <cstring>

namespace {

const char kAnswer[] = "\x1bP>5876;";

int hexdigit(char h) {
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    if (h >= 'A' && h <= 'F')
        return h - 'A' + 10;
    return -1;
}

// The answer's body ("row;col|hex"): true when it is whole and well formed.
bool body(const std::string& b, ScreenAnswer* a) {
    size_t i = 0;
    int v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        size_t from = i;
        // Three digits at most keep the value within 999; a fourth fails the separator test below.
        while (i < b.size() && i - from < 3 && b[i] >= '0' && b[i] <= '9')
            v[k] = v[k] * 10 + (b[i++] - '0');
        if (i == from || i >= b.size() || b[i] != (k == 0 ? ';' : '|'))
            return false;
        ++i;
    }
    // Both count from 0, so 24;79 is the last position accepted. Exactly 8000 hex digits must
    // follow, which keeps the indexing below inside b.
    if (v[0] >= 25 || v[1] >= 80 || b.size() - i != 2 * sizeof a->cells)
        return false;
    // Decoded into a local array first, so a bad digit leaves *a untouched.
    uint8_t cells[sizeof a->cells];
    for (size_t n = 0; n < sizeof cells; ++n) {
        int hi = hexdigit(b[i + 2 * n]), lo = hexdigit(b[i + 2 * n + 1]);
        if (hi < 0 || lo < 0)
            return false;
        cells[n] = static_cast<uint8_t>(hi << 4 | lo);
    }
    std::memcpy(a->cells, cells, sizeof cells);
    a->row = v[0];
    a->col = v[1];
    a->got = true;
    return true;
}

// A cursor report (ESC [ digits ; digits R) at p: its length, or 0.
size_t cursorreport(const std::string& in, size_t p) {
    size_t q = p + 2;
    for (int field = 0; field < 2; ++field) {
        size_t d = q;
        while (q < in.size() && in[q] >= '0' && in[q] <= '9')
            ++q;
        if (q == d || q >= in.size() || in[q] != (field == 0 ? ';' : 'R'))
            return 0;
        ++q;
    }
    return q - p;
}

}  // namespace

bool screenanswer_take(std::string& in, ScreenAnswer* a) {
    size_t at = in.find(kAnswer);
    if (at != std::string::npos) {
        size_t end = in.find("\x1b\\", at);
        if (end == std::string::npos)
            return false;  // the rest of the answer is still to come
        size_t from = at + sizeof kAnswer - 1;
        // A malformed answer is erased too; a->got then simply stays as it was.
        body(in.substr(from, end - from), a);
        in.erase(at, end + 2 - at);
    }
    // An arrow key (ESC [ A) or a report cut short yields 0 and stays in the input.
    for (size_t p = in.find("\x1b["); p != std::string::npos; p = in.find("\x1b[", p + 1))
        if (size_t n = cursorreport(in, p)) {
            in.erase(p, n);
            return true;
        }
    return false;
}
