// The machine's DOS: parsing a file name into a file control block (29h).
#include "machine/kernel/kernel_internal.h"

#include <cctype>
#include <cstring>

namespace {

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

bool terminator(unsigned char c) {
    return c < 0x21 || std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
}

// Parse one part of width characters into out; returns whether it had wild cards.
// *any is set when at least one character was taken.
bool part(const char*& s, uint8_t* out, int width, bool* any) {
    bool wild = false;
    int o = 0;
    *any = false;
    while (*s && !terminator(static_cast<unsigned char>(*s))) {
        unsigned char c = static_cast<unsigned char>(*s++);
        *any = true;
        if (c == '*') {
            wild = true;
            while (o < width)
                out[o++] = '?';
            continue;
        }
        if (c == '?')
            wild = true;
        c = dosi::dosupper(c);
        if (o < width)
            out[o++] = c;
    }
    if (*any)
        while (o < width)
            out[o++] = ' ';
    return wild;
}

}  // namespace

int dos_parsefcb(const char* text, int flags, uint8_t* fcb, const char** end) {
    const char* s = text;
    while (blank(static_cast<unsigned char>(*s)))
        ++s;
    if ((flags & 1) && *s && std::strchr(":.;,=+", *s)) {
        ++s;
        while (blank(static_cast<unsigned char>(*s)))
            ++s;
    }
    int result = 0;
    if (std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        int d = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
        fcb[0] = static_cast<uint8_t>(d + 1);
        if (!dosi::drive(d).present)
            result = 0xFF;
        s += 2;
    } else if (!(flags & 2))
        fcb[0] = 0;
    uint8_t name[8], ext[3];
    bool anyname, anyext = false;
    bool wild = part(s, name, 8, &anyname);
    if (anyname)
        std::memcpy(fcb + 1, name, 8);
    else if (!(flags & 4))
        std::memset(fcb + 1, ' ', 8);
    if (*s == '.') {
        ++s;
        wild |= part(s, ext, 3, &anyext);
        if (anyext)
            std::memcpy(fcb + 9, ext, 3);
        else
            std::memset(fcb + 9, ' ', 3);
    } else if (!(flags & 8))
        std::memset(fcb + 9, ' ', 3);
    if (end)
        *end = s;
    if (result)
        return result;
    // A name or extension left from before counts as well.
    for (int i = 1; i < 12; ++i)
        if (fcb[i] == '?')
            return 1;
    return wild ? 1 : 0;
}
