/*
 * Console input and text helpers built on single keys from bios_readkey. ask_yn repeats its
 * question through read_line, which does its own echo and editing with say and dos_conout, so
 * callers get a finished line or false for Ctrl+C.
 */
#include "drivez/common/progutil.h"

#include <cstdint>
#include <cstring>

#include "machine/console/console.h"

namespace progutil {

void say(const std::string& s) {
    dos_conwrite(s.data(), s.size());
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool read_line(std::string* out, size_t max) {
    out->clear();
    for (;;) {
        uint16_t key = bios_readkey();
        char c = static_cast<char>(key & 0xFF);
        if (c == '\r') {
            say("\r\n");
            return true;
        }
        if (c == 3) {
            say("^C\r\n");
            return false;
        }
        if (c == '\b' || c == 127) {
            if (!out->empty()) {
                out->pop_back();
                say("\b \b");
            }
            continue;
        }
        // Drops the remaining control characters, and also extended keys, whose low byte is 0.
        if (static_cast<unsigned char>(c) < 32)
            continue;
        // The line stays open when full: further characters only ring the bell, while Backspace
        // and Enter still work.
        if (out->size() >= max) {
            dos_conout(7);
            continue;
        }
        *out += c;
        dos_conout(static_cast<unsigned char>(c));
    }
}

bool ask_yn(const char* question, size_t max) {
    for (;;) {
        say(question);
        std::string a;
        if (!read_line(&a, max))
            return false;
        // Only the first character that is not a blank counts; an empty or blank line asks again.
        size_t i = a.find_first_not_of(' ');
        if (i == std::string::npos)
            continue;
        if (a[i] == 'y' || a[i] == 'Y')
            return true;
        if (a[i] == 'n' || a[i] == 'N')
            return false;
    }
}

bool valid_label(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("*?/\\|.,;:+=[]<>\"", c))
            return false;
    return true;
}

}  // namespace progutil
