// For fuzz targets that need the machine: a headless machine on a scratch drive C:
// (its folder made once per fuzzing process), files written there, and keys handed
// over one at a time whenever the program waits for one. When the script has run out
// Esc follows; a program that keeps waiting after many of them is locked in a dialog,
// and that is a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"

namespace fuzzmachine {

inline std::string& dir() {
    static std::string d;
    return d;
}

inline std::vector<uint16_t>& keys() {
    static std::vector<uint16_t> k;
    return k;
}
inline size_t& keypos() {
    static size_t n = 0;
    return n;
}
inline int& escapes() {
    static int n = 0;
    return n;
}

inline void feedkey() {
    if (keypos() < keys().size()) {
        mach_pushkey(keys()[keypos()++]);
        return;
    }
    if (++escapes() > 500) {
        std::fprintf(stderr, "the program still waits for keys after 500 Esc\n");
        std::abort();
    }
    mach_pushkey(0x011B);
}

// The machine, started once, with C: the scratch folder (also the current one).
inline void start() {
    if (!dir().empty())
        return;
    char tmpl[] = "/tmp/vfuzzXXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    dir() = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
    });
    if (::chdir(tmpl) != 0)
        std::abort();
    ::setenv("DOSDRIVES", (std::string("C=") + tmpl).c_str(), 1);
    ::unsetenv("DOSSTATE");
    mach_start(MACH_HEADLESS);
    dos_reset();
    mach_setidlehook(feedkey);
}

inline void script(std::vector<uint16_t> k) {
    keys() = std::move(k);
    keypos() = 0;
    escapes() = 0;
}

// Write bytes to a host file in the scratch folder; its DOS path is C:\NAME.
inline void writefile(const char* name, const uint8_t* data, size_t size) {
    std::string host = dir() + "/" + name;
    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A text of at most max bytes from the input, NUL-terminated (the NULs in it end it).
inline std::string text(const uint8_t* data, size_t size, size_t max) {
    std::string s(reinterpret_cast<const char*>(data), size < max ? size : max);
    return s.substr(0, s.find('\0'));
}

}  // namespace fuzzmachine
