#include "machine/console/terminfo.h"

#include <cstring>
#include <string>

// The library's header defines a macro for every capability: kept to this file.
#include <curses.h>
#include <term.h>

namespace {

std::string* g_out = nullptr;

int putone(int ch) {
    if (g_out)
        g_out->push_back(static_cast<char>(ch));
    return ch;
}

// A string capability, or null when the entry has none (or it is cancelled).
const char* cap(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || !*s)
        return nullptr;
    return s;
}

// A capability's string with its padding ($<5>) taken out, as the terminal takes it.
bool expand(const char* s, char* out, size_t cap) {
    std::string got;
    g_out = &got;
    tputs(s, 1, putone);
    g_out = nullptr;
    if (got.size() + 1 > cap)
        return false;
    std::memcpy(out, got.c_str(), got.size() + 1);
    return true;
}

const TermCaps kXtermLike = {false, true, 16, true, true, true,
                             "\x1b[?1049h", "\x1b[?1049l"};

}  // namespace

TermCaps terminfo_caps(const char* term) {
    if (!term || !*term) {
        TermCaps none{};
        return none;
    }
    int err = 0;
    if (setupterm(term, -1, &err) != OK || err != 1)
        return kXtermLike;
    TermCaps c{};
    c.known = true;
    c.addressing = cap("cup") != nullptr;
    int n = tigetnum("colors");
    c.colours = n > 0 ? n : 0;
    const char* smcup = cap("smcup");
    const char* rmcup = cap("rmcup");
    c.altscreen = smcup && rmcup && expand(smcup, c.smcup, sizeof c.smcup) &&
                  expand(rmcup, c.rmcup, sizeof c.rmcup);
    if (!c.altscreen)
        c.smcup[0] = c.rmcup[0] = 0;
    c.linedrawing = cap("acsc") != nullptr;
    c.shapes = cap("Ss") != nullptr;
    del_curterm(cur_term);
    return c;
}
