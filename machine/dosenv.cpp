/*
 * Splits the host environment in two: the machine's own settings, looked up live with getenv, and
 * everything else, which DOS sees as a list fixed at first use.
 */
#include "machine/dosenv.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

extern char** environ;

namespace {

const char* const kSettings[] = {
    "DOSVIDEO", "DOSQUIET", "DOSDRIVES", "DOSVER", "DOSHOST", "DOSMENU", "DOSSTATE", "DOSZDIR",
};

const std::vector<const char*>& dosentries() {
    // Holds pointers into environ's strings, not copies; a variable added later with setenv does
    // not appear.
    static std::vector<const char*> entries = [] {
        std::vector<const char*> v;
        for (char** e = environ; e && *e; ++e)
            if (!mach_issetting(*e) && std::strchr(*e, '='))
                v.push_back(*e);
        return v;
    }();
    return entries;
}

}  // namespace

int mach_issetting(const char* s) {
    // Takes a bare name or a whole entry: "DOSVER=5" gives n = 6 and matches, "DOSVERSION=5" gives
    // 10 and does not.
    size_t n = std::strcspn(s, "=");
    for (const char* k : kSettings)
        if (std::strlen(k) == n && std::strncmp(k, s, n) == 0)
            return 1;
    return 0;
}

const char* dos_getenv(const char* name) {
    size_t n = std::strlen(name);
    // Case is ignored and the first match wins; the '=' test keeps PATH from finding PATHEXT.
    for (const char* e : dosentries())
        if (strncasecmp(e, name, n) == 0 && e[n] == '=')
            return e + n + 1;
    return nullptr;
}

const char* dos_envstr(int i) {
    const auto& v = dosentries();
    // Null past the end lets a caller count up from 0 until it stops.
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : nullptr;
}

const char* mach_setting(const char* name) {
    return mach_issetting(name) ? std::getenv(name) : nullptr;
}
