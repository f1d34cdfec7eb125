/*
 * Edits one line at the console, key by key, with the previous line as a template. line_edit sorts
 * each BIOS key into extended keys, which mostly work on the template, and characters, which
 * mostly go into the line. Whatever enters the line passes through put, which echoes it and notes
 * its width on the screen, and rubout relies on those widths to erase it. The position in the
 * template moves along with the typing. Enter stores the line as the new template, so the caller
 * must keep the same LineTemplate from one call to the next.
 */
#include "drivez/command/lineedit.h"

#include <cstring>

#include "machine/console/console.h"

namespace {

// The line being built in the caller's buffer. Widths are kept because a character may take one
// column, two (^X) or up to eight (a tab), and their sum gives the current column.
struct Editor {
    char* buf;
    int max;
    int len = 0;
    int startcol;
    unsigned char width[LINE_MAX + 1] = {};  // columns each character took on the screen
    int col() const {
        int c = startcol;
        for (int i = 0; i < len; ++i)
            c += width[i];
        return c;
    }
};

// Show one character as DOS echoes it: control characters as ^X, a tab as blanks up
// to the next multiple of eight columns.
int echo(const Editor& e, char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t') {
        // At column 10 this gives 6 blanks, up to column 16; at column 8 it gives a full 8.
        int n = 8 - e.col() % 8;
        for (int i = 0; i < n; ++i)
            dos_conout(' ');
        return n;
    }
    if (c < 32) {
        dos_conout('^');
        // Adding '@' (64) turns the code into its letter: 26 becomes 90, "Z".
        dos_conout(c + '@');
        return 2;
    }
    dos_conout(c);
    return 1;
}

// Add one character to the line, or sound the bell and return false when it is full; the copying
// loops stop on that false. The echo comes before len grows, because a tab's width depends on the
// columns used so far.
bool put(Editor& e, char ch) {
    if (e.len >= e.max) {
        dos_conout(7);
        return false;
    }
    int w = echo(e, ch);
    e.buf[e.len] = ch;
    e.width[e.len] = static_cast<unsigned char>(w);
    ++e.len;
    return true;
}

void rubout(Editor& e) {
    if (e.len == 0)
        return;
    --e.len;
    for (int i = 0; i < e.width[e.len]; ++i)
        dos_conwrite("\b \b", 3);
}

// F2 and F4 look for the next occurrence of a character after the template position.
int findahead(const LineTemplate* t, int pos, char ch) {
    // The search starts one past the position, so in "ABCABC" at position 0 an "A" is found at 3,
    // not at 0.
    for (int i = pos + 1; i < t->len; ++i)
        if (t->text[i] == ch)
            return i;
    return -1;
}

// Esc and F5 go on on a new line, under the start of the line given up.
void newline(int column) {
    dos_conwrite("\r\n", 2);
    for (int i = 0; i < column; ++i)
        dos_conout(' ');
}

char keychar(uint16_t key) {
    return static_cast<char>(key & 0xFF);
}

bool extended(uint16_t key) {
    uint8_t c = key & 0xFF;
    // Enhanced keyboards send 0xE0 as the low byte for their extra keys. With a zero scan code it
    // is an ordinary character of that value.
    return c == 0 || (c == 0xE0 && (key >> 8) != 0);
}

}  // namespace

int line_edit(char* out, int max, int column, LineTemplate* tmpl) {
    // The width table and the template's text both hold LINE_MAX characters and one more, so a
    // longer line would overrun them. The caller's buffer needs max + 1 bytes for the closing NUL.
    if (max > LINE_MAX)
        max = LINE_MAX;
    Editor e;
    e.buf = out;
    e.max = max;
    e.startcol = column;
    int tpos = 0;
    bool insert = false;
    for (;;) {
        uint16_t key = bios_readkey();
        if (extended(key)) {
            int scan = key >> 8;
            switch (scan) {
            case KEY_F1:
            case KEY_RIGHT:
                if (tpos < tmpl->len && put(e, tmpl->text[tpos]))
                    ++tpos;
                break;
            case KEY_F2:
            case KEY_F4: {
                uint16_t k2 = bios_readkey();
                if (extended(k2))
                    break;
                int at = findahead(tmpl, tpos, keychar(k2));
                if (at < 0)
                    break;
                if (scan == KEY_F2) {
                    while (tpos < at && put(e, tmpl->text[tpos]))
                        ++tpos;
                } else {
                    tpos = at;
                }
                break;
            }
            case KEY_F3:
                while (tpos < tmpl->len && put(e, tmpl->text[tpos]))
                    ++tpos;
                break;
            case KEY_F5:
                dos_conout('@');
                newline(column);
                // The line must be copied while e.len still holds its length; only then is it
                // emptied.
                std::memcpy(tmpl->text, e.buf, e.len);
                tmpl->len = e.len;
                tmpl->text[e.len] = 0;
                e.len = 0;
                tpos = 0;
                break;
            case KEY_F6:
                put(e, 26);
                if (!insert && tpos < tmpl->len)
                    ++tpos;
                break;
            case KEY_INS:
                insert = !insert;
                break;
            case KEY_DEL:
                if (tpos < tmpl->len)
                    ++tpos;
                break;
            case KEY_LEFT:
                rubout(e);
                if (tpos > 0)
                    --tpos;
                break;
            default:
                break;
            }
            continue;
        }
        char ch = keychar(key);
        switch (ch) {
        case '\r':
            dos_conwrite("\r\n", 2);
            out[e.len] = 0;
            // The extra byte takes the closing NUL into the template too.
            std::memcpy(tmpl->text, out, e.len + 1);
            tmpl->len = e.len;
            return e.len;
        case '\b':
        case 127:
            rubout(e);
            if (tpos > 0)
                --tpos;
            break;
        case 27:
            dos_conout('\\');
            newline(column);
            // The template itself is left alone and only the position goes back, so F3 can bring
            // the whole of it back.
            e.len = 0;
            tpos = 0;
            break;
        case 3:
            dos_conwrite("^C\r\n", 4);
            out[0] = 0;
            return -1;
        case '\n':
            break;  // a terminal's line feed after Enter
        default:
            // An overtyped character uses up one of the template, an inserted one does not. With
            // the template "DIR A:", typing X and then F3 gives "XIR A:", or "XDIR A:" with
            // insertion on.
            if (put(e, ch) && !insert && tpos < tmpl->len)
                ++tpos;
            break;
        }
    }
}
