// Entry fields, character validation by field type, and the prompt dialog.
#include "toolkit/prompt.h"

#include <cctype>
#include <cstring>

#include "dos/alloc.h"
#include "screen/colors.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "screen/beep.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

namespace {

const char HINTHELP[] = "Press F1 for help, Esc to cancel.";
const char HINTESC[] = "Press Esc to cancel.";

// Characters that no file name may hold; each type below admits some of them back.
int among(int c, const char* set) {
    return c != 0 && strchr(set, c) != nullptr;
}

// Character i of a field's text, blank past its end.
int fieldch(const char* text, int i) {
    if (!text)
        return ' ';
    for (int k = 0; k < i; k++)
        if (!text[k])
            return ' ';
    return text[i] ? static_cast<unsigned char>(text[i]) : ' ';
}

// Number of times c occurs in the first width characters of the field.
int occurs(const char* text, int width, int c) {
    int n = 0;
    for (int i = 0; text && i < width && text[i]; i++)
        if (text[i] == c)
            n++;
    return n;
}

// 1 if every character of the field but the one at pos is blank.
int blankbut(const char* text, int width, int pos) {
    for (int i = 0; text && i < width && text[i]; i++)
        if (i != pos && text[i] != ' ')
            return 0;
    return 1;
}

// 1 if everything left of pos is blank.
int blankleft(const char* text, int pos) {
    for (int i = 0; i < pos; i++)
        if (fieldch(text, i) != ' ')
            return 0;
    return 1;
}

// A punctuation character that may appear only once (or be typed over itself).
int once(int c, const char* text, int pos, int width, int insert) {
    return occurs(text, width, c) == 0 || (!insert && fieldch(text, pos) == c);
}

void trim(const char* src, char* dst) {
    while (*src == ' ')
        src++;
    size_t n = strlen(src);
    while (n > 0 && src[n - 1] == ' ')
        n--;
    memcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

int validkey(int key, const char* text, int pos, int type, int width, int decimals, int insert) {
    int c = key;
    int ch = c > 0 && c < 256;  // a character, not an extended key
    int digit = ch && isdigit(c);
    int alpha = ch && isalpha(c);
    switch (type) {
    case 'C':
        return ch;
    case 'A':
        return alpha || c == ' ';
    case 'B':
        return alpha || digit || c == ' ';
    case 'T':
        return alpha || digit;
    case 'I':
        return digit;
    case '$':
        return digit || (c == '.' && once('.', text, pos, width, insert));
    case 'N':
        if (digit)
            return 1;
        if (c == '-')
            return width > 1 && blankleft(text, pos) && once('-', text, pos, width, insert);
        if (c == '.')
            return decimals > 0 && once('.', text, pos, width, insert);
        return 0;
    case 'D':
        return digit ||
               (c == '/' && (occurs(text, width, '/') < 2 || (!insert && fieldch(text, pos) == '/')));
    case 'L':
        return ch && among(toupper(c), "TFYN") && blankbut(text, width, pos);
    case 'Y':
        return ch && among(toupper(c), "YN") && blankbut(text, width, pos);
    case 'F':
        return ch && c > ' ' && !among(c, "?*,;=+><|:][\\/\".");
    case 'E':
        return ch && c > ' ' && !among(c, "?*,;=+><|][/\".");
    case 'P':
        return ch && c > ' ' && !among(c, "?*,;=+><|][/\"");
    case 'W':
        return ch && c >= ' ' && !among(c, ",;=+><|][/\"");
    case 'S':
        return ch && c > ' ' && !among(c, ":\\,;=+><|][/\"");
    default:
        syserr("validkey -- illegal type");
    }
}

int entryx(int vs, int row, int col, int* pos, int width, int decimals, int type, char** text,
           int inslock, int startkey, int leftkey, int rightkey) {
    const char* init = text ? *text : nullptr;
    if (width < 1 || width > ENTRYMAX || (init && strlen(init) > ENTRYMAX))
        syserr("entryx - field too wide");

    char work[ENTRYMAX + 1];
    memset(work, ' ', sizeof work);
    if (init) {
        size_t n = strlen(init);
        memcpy(work, init, n);
    }
    work[width] = 0;

    int p = pos ? *pos : 0;
    if (p > width - 1)
        p = width - 1;
    if (p < 0)
        p = 0;

    int win = vs >= 0 ? Vwindow(vs) : -1;
    if (win >= 0)
        Wtop(win);
    Vcursor(vs, 1);
    int insert = 1;

    // Screen column of the field's first cell, to keep the cursor off the last two
    // columns of the screen.
    int screencol = col;
    if (win >= 0) {
        RECT client;
        Wrect(win, &client, 0);
        int orow = 0, ocol = 0;
        Vorigin(vs, &orow, &ocol);
        screencol = client.left + col - ocol;
    }

    int key;
    for (;;) {
        // Raised again after another window came up; a status text stays readable above
        // it, as a field reaching the bottom row would cover it.
        if (win >= 0 && Wtopmost() != win) {
            Wtop(win);
            TKstatusraise();
        }
        if (insert) {
            Dcursorshape(CBLOCK_START, CBLOCK_END);
        } else {
            int s = 0, e = 0;
            Chalf(&s, &e);
            Dcursorshape(s, e);
        }
        Vputs(vs, row, col, width, work, curpalette[PAL_TYPING]);
        Vgoto(vs, row, col + p);
        Dflush();

        key = Kget();
        TKstatus("");

        if (key == K_DEL) {
            memmove(work + p, work + p + 1, width - p - 1);
            work[width - 1] = ' ';
        } else if (key == K_BS) {
            if (p > 0) {
                p--;
                memmove(work + p, work + p + 1, width - p - 1);
                work[width - 1] = ' ';
            }
        } else if (key == rightkey) {
            if (p < width - 1)
                p++;
        } else if (key == leftkey) {
            if (p > 0)
                p--;
        } else if (key == K_INS && !inslock) {
            insert = !insert;
        } else if (key > 0xFF || key == K_ESC || key == K_ENTER || key == K_TAB) {
            break;
        } else if (startkey && key == startkey && p == 0) {
            break;
        } else if (!validkey(key, work, p, type, width, decimals, insert)) {
            TKstatus("Invalid character.");
            errbeep();
        } else {
            if (insert)
                memmove(work + p + 1, work + p, width - p - 1);
            work[p] = static_cast<char>(key);
            if (p < width - 1 && screencol + p < 78) {
                p++;
            } else {
                key = K_TAB;
                break;
            }
        }
    }

    Vputs(vs, row, col, width, work, curpalette[PAL_TYPING]);
    if (text) {
        char* block = *text;
        if (!block) {
            block = static_cast<char*>(zalloc(width + 1));
        } else {
            block = static_cast<char*>(drealloc(block, width + 1));
            if (!block)
                syserr("out of memory");
        }
        memcpy(block, work, width + 1);
        *text = block;
    }
    if (pos)
        *pos = p;
    Vcursor(vs, 0);
    return key;
}

int TKprompt(const char* const* lines, const char* label, int width, int type, const char* tag,
             const char* deflt, char* result, int emptyok) {
    if (!deflt)
        deflt = "";
    if (static_cast<int>(strlen(deflt)) > width)
        syserr("TKprompt - deflt");
    if (width < 1 || width > ENTRYMAX)
        syserr("entryx - field too wide");

    int n = 0, longest = 0;
    while (lines && lines[n]) {
        int len = static_cast<int>(strlen(lines[n]));
        if (len > longest)
            longest = len;
        n++;
    }
    int lablen = label ? static_cast<int>(strlen(label)) : -1;
    int inner = longest + 2;
    if (width + lablen + 3 > inner)
        inner = width + lablen + 3;
    int least = tag ? static_cast<int>(sizeof HINTHELP - 1) : 20;
    if (inner < least)
        inner = least;
    // The window must fit on the screen: a label too long for the field beside it is
    // shown by its last characters.
    if (inner > 78) {
        inner = 78;
        if (label) {
            int room = inner - width - 3;
            if (room < 0)
                room = 0;
            label += lablen - room;
            lablen = room;
        }
    }

    // The window's frame starts at row 15 and column (79 - inner) / 2; a window too tall
    // for that moves up so that its frame stays on the screen.
    int rows = n + (tag ? 6 : 5);
    int top = 15;
    if (top + rows + 1 > 24)
        top = 24 - rows - 1 > 0 ? 24 - rows - 1 : 0;
    int left = (79 - inner) / 2;
    RECT r = {static_cast<int16_t>(top + 1), static_cast<int16_t>(left + 1),
              static_cast<int16_t>(top + rows), static_cast<int16_t>(left + inner)};
    int attr = curpalette[PAL_DIALOG];
    int vs = Vnew(rows, inner, &r, "", attr);
    if (vs < 0)
        TKnowindow();

    for (int i = 0; i < n; i++)
        Vputs(vs, i + 1, 1, VKEEP, lines[i], attr);
    int c = (inner - lablen - 1 - width) / 2;
    if (c < 0)
        c = 0;
    if (label && lablen > 0)
        Vputs(vs, n + 2, c, lablen, label, attr);
    int fieldcol = c + lablen + 1;
    Vputs(vs, n + 4, 1, VKEEP, tag ? HINTHELP : HINTESC, attr);

    char* work = static_cast<char*>(zalloc(width + 1));
    strcpy(work, deflt);
    int pos = static_cast<int>(strlen(deflt));

    int done;
    for (;;) {
        int key = entryx(vs, n + 2, fieldcol, &pos, width, 0, type, &work, 0, 0, K_CLEFT,
                         K_CRIGHT);
        if (key == K_ENTER) {
            char answer[ENTRYMAX + 1];
            trim(work, answer);
            if (!answer[0] && !emptyok) {
                errbeep();
                continue;
            }
            strcpy(result, answer);
            done = 1;
            break;
        }
        if (key == K_ESC) {
            done = 0;
            break;
        }
        if (key == K_F1) {
            if (tag)
                TKhelp(tag);
            continue;
        }
        beep();
    }

    Vdispose(vs);
    Dflush();
    dfree(work);
    return done;
}
