/*
 * Expands a prompt template into text in one pass from left to right, asking DOS for the drive,
 * directory, date, time or version as each code is met. Nothing is kept between calls, so a prompt
 * shows the values of the moment it is rendered.
 */
#include "drivez/command/prompt.h"

#include <cstdio>
#include <cstring>

#include "machine/kernel/doskernel.h"

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string cwd_text() {
    int drive = dos_getdrive();
    char dir[128] = {};
    std::string s(1, static_cast<char>('A' + drive));
    s += ':';
    // If the directory cannot be read, the result is the bare drive, such as "C:".
    if (dos_getcwd(0, dir) == 0) {
        s += '\\';
        s += dir;
    }
    return s;
}

}  // namespace

std::string date_text() {
    int y, m, d, wd;
    dos_getdate(&y, &m, &d, &wd);
    char buf[32];
    // The month is padded with a blank, the day with a zero: 5 March 2026 gives "Thu  3-05-2026".
    std::snprintf(buf, sizeof buf, "%s %2d-%02d-%04d", kDays[wd % 7], m, d, y);
    return buf;
}

std::string render_prompt(const char* prompt) {
    if (!prompt || !*prompt)
        prompt = "$n$g";
    std::string out;
    for (const char* p = prompt; *p; ++p) {
        if (*p != '$') {
            out += *p;
            continue;
        }
        // A "$" at the very end is dropped; stepping past it would carry the loop beyond the
        // terminating zero.
        if (!p[1])
            break;
        char code = *++p;
        if (code >= 'A' && code <= 'Z')
            code = static_cast<char>(code - 'A' + 'a');
        char buf[64];
        switch (code) {
        case '$': out += '$'; break;
        case 'g': out += '>'; break;
        case 'l': out += '<'; break;
        case 'b': out += '|'; break;
        case 'q': out += '='; break;
        case 'e': out += '\x1b'; break;
        case '_': out += "\r\n"; break;
        case 'h':
            // Works on the expanded text, so "$t$h$h$h" cuts "12:34:56.78" to "12:34:56". It stops
            // at a line feed, so a line break stays whole.
            if (!out.empty() && out.back() != '\n')
                out.pop_back();
            break;
        case 'n': out += static_cast<char>('A' + dos_getdrive()); break;
        case 'p': out += cwd_text(); break;
        case 'd': out += date_text(); break;
        case 't': {
            int h, mi, s, hs;
            dos_gettime(&h, &mi, &s, &hs);
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", h, mi, s, hs);
            out += buf;
            break;
        }
        case 'v': {
            unsigned v = dos_version();
            // The major version is in the low byte, the minor in the high one: 0x1E03 prints "
            // 3.30 ".
            std::snprintf(buf, sizeof buf, "%s%2u.%02u ", DOS_VERSIONTEXT, v & 0xFF, (v >> 8) & 0xFF);
            out += buf;
            break;
        }
        default:
            break;
        }
    }
    return out;
}
