/*
 * Wraps the machine's console and handle calls for programs that need typed answers or whole
 * texts. A question is asked through the line reader, which does its own echo and editing; file
 * text is read whole, then cut into lines by a separate call. Both of those steps stop at Ctrl+Z,
 * and no state is kept between calls.
 */
#include "drivez/common/progutil.h"

#include <cstdint>
#include <cstring>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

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
        // Text typed before Ctrl+C stays in the string, so the caller must go by the return value.
        if (c == 3) {
            say("^C\r\n");
            return false;
        }
        if (c == '\b' || c == 127) {
            // With nothing typed there is nothing to erase, so Backspace cannot rub out the
            // question in front.
            if (!out->empty()) {
                out->pop_back();
                say("\b \b");
            }
            continue;
        }
        // Also drops keys whose low byte is 0, those that carry no character.
        if (static_cast<unsigned char>(c) < 32)
            continue;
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
        size_t i = a.find_first_not_of(' ');
        // A blank line, like an answer with another first letter, brings the question again.
        if (i == std::string::npos)
            continue;
        if (a[i] == 'y' || a[i] == 'Y')
            return true;
        if (a[i] == 'n' || a[i] == 'N')
            return false;
    }
}

std::string command_tail(int argc, char** argv) {
    if (const char* tail = mach_setting("DOSTAIL"))
        return tail;
    std::string t;
    for (int i = 1; i < argc; ++i) {
        t += ' ';
        t += argv[i];
    }
    return t;
}

bool read_handle(int handle, std::string* out) {
    char buf[16384];
    for (;;) {
        unsigned got = 0;
        // Text is appended as it comes, so after an error the string still holds the part read
        // before it.
        if (dos_read(handle, buf, sizeof buf, &got) != 0)
            return false;
        if (got == 0)
            return true;
        const void* eof = std::memchr(buf, 0x1A, got);
        if (eof) {
            out->append(buf, static_cast<size_t>(static_cast<const char*>(eof) - buf));
            return true;
        }
        out->append(buf, got);
    }
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t end = text.find('\x1a');
    if (end == std::string::npos)
        end = text.size();
    size_t i = 0;
    while (i < end) {
        size_t nl = text.find('\n', i);
        // A line feed beyond the Ctrl+Z is pulled back to the end. "a\r\nb" gives "a" and "b"; a
        // final line feed adds no empty line.
        if (nl == std::string::npos || nl > end)
            nl = end;
        size_t n = nl - i;
        if (n && text[i + n - 1] == '\r')
            --n;
        lines.push_back(text.substr(i, n));
        i = nl + 1;
    }
    return lines;
}

bool write_handle(int handle, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        unsigned done = 0;
        // At most 32768 bytes go in one call: 100000 bytes take three full chunks and one of 1696.
        unsigned chunk = s.size() - at > 0x8000 ? 0x8000 : static_cast<unsigned>(s.size() - at);
        // A write that succeeds but takes no bytes counts as failure; otherwise the loop would
        // never end.
        if (dos_write(handle, s.data() + at, chunk, &done) != 0 || done == 0)
            return false;
        at += done;
    }
    return true;
}

bool valid_label(const std::string& s) {
    // The cast lets bytes from 128 up pass; as negative chars they would be refused as control
    // characters.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("*?/\\|.,;:+=[]<>\"", c))
            return false;
    return true;
}

}  // namespace progutil
