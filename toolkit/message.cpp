// Modal message windows, button dialogs, the status line and the out-of-memory screen.
#include "toolkit/message.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/console/console.h"
#include "screen/colors.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "screen/beep.h"
#include "toolkit/help.h"
#include "dos/syserr.h"

// Opens centred text windows, waits for a key or a button choice, then removes them, and
// separately keeps one status line on the bottom row. TKwindow makes the frame, TKlines sizes and
// fills it, and TKpress or TKbutton adds the last rows, reads keys and disposes of the window
// before returning. The message calls only pick a colour for TKpress, while the yes/no and retry
// questions go through TKbutton. The status window is kept in statusvs between calls. When no
// window can be had, TKnowindow and TKnomem write directly to the display instead.
int16_t statuson = 1;

namespace {

const char PRESSANY[] = " Press any key to continue ... ";
const int PRESSLEN = sizeof(PRESSANY) - 1;  // 31
const char ESCCANCEL[] = "Press Esc to cancel.";

enum { MAXBUTTONS = 10, BUTTONLEN = 14 };

struct BUTTON {
    char text[BUTTONLEN + 3];  // " label " and the terminator
    int offset;                // column within the button row
};

int statusvs = -1;  // the status line, created on first use

// The reverse of a window colour: nibbles swapped, blink bit cleared.
int reverse(int attr) {
    // For example 1Fh becomes F1h after the swap and 71h once bit 7 is cleared.
    return (((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F)) & 0x7F;
}

// A null array counts as no lines, so callers may pass null for a window without text.
int countlines(const char* const* lines) {
    int n = 0;
    while (lines && lines[n])
        n++;
    return n;
}

// A line too long for the room: its quoted names cut in the middle with "..." (the
// longer ones first, none shorter than the others end up) until the line fits, so that
// the sentence around them stays whole. out holds room + 1 characters; returns out, or
// line itself when it fits or its names cannot be cut enough.
const char* fitline(const char* line, int room, char* out) {
    int len = static_cast<int>(strlen(line));
    if (len <= room)
        return line;
    enum { MAXNAMES = 8, MINNAME = 5 };   // a cut name keeps two characters either side
    int from[MAXNAMES], size[MAXNAMES], n = 0, longest = 0;
    // Quotes are taken in pairs; a last quote without a partner records no name, and names after
    // the eighth are left whole.
    for (int i = 0, open = -1; i < len && n < MAXNAMES; i++) {
        if (line[i] != '"')
            continue;
        if (open < 0) {
            open = i;
            continue;
        }
        from[n] = open + 1;
        size[n] = i - open - 1;
        if (size[n] > longest)
            longest = size[n];
        n++;
        open = -1;
    }
    // The longest a name may stay: the most that lets the line fit.
    int cap = longest;
    // One cap serves all names, so shorter ones stay untouched. With a line of 90, room 76 and
    // names of 30 and 12, the cap falls to 16: the first name gives up 14 and the second nothing.
    // A line without quoted names starts at cap 0 and is returned as it is.
    for (;; cap--) {
        if (cap < MINNAME)
            return line;
        int total = len;
        for (int k = 0; k < n; k++)
            if (size[k] > cap)
                total -= size[k] - cap;
        if (total <= room)
            break;
    }
    // o is the next free place in out and at the first character of line not yet copied, so the
    // text between cut names is carried over unchanged.
    int o = 0, at = 0;
    for (int k = 0; k < n; k++) {
        if (size[k] <= cap)
            continue;
        memcpy(out + o, line + at, static_cast<size_t>(from[k] - at));
        o += from[k] - at;
        // The three dots count towards the cap: 10 gives a head of 4 and a tail of 3.
        int head = (cap - 2) / 2, tail = cap - 3 - head;
        memcpy(out + o, line + from[k], static_cast<size_t>(head));
        o += head;
        memcpy(out + o, "...", 3);
        o += 3;
        memcpy(out + o, line + from[k] + size[k] - tail, static_cast<size_t>(tail));
        o += tail;
        at = from[k] + size[k];
    }
    // The extra character copies the terminator along with the rest of the line.
    memcpy(out + o, line + at, static_cast<size_t>(len - at) + 1);
    return out;
}

}  // namespace

int TKwindow(int top, int height, int width, int style, int attr) {
    // A height of 5 gives top 10, so the window covers rows 10 to 14.
    if (top == -1)
        top = (25 - height) / 2;
    int left = (80 - width) / 2;
    RECT r = {static_cast<int16_t>(top), static_cast<int16_t>(left),
              static_cast<int16_t>(top + height - 1), static_cast<int16_t>(left + width - 1)};
    int vs = Vnew(height, width, &r, style ? "" : nullptr, attr);
    if (vs < 0) {
        TKnowindow();
        return -1;
    }
    if (style)
        Wframe(Vwindow(vs), style, attr, nullptr);
    return vs;
}

// extra rows are left empty below the text for the caller to fill. The width is the longest line
// or minwidth, whichever is greater, plus a blank column on each side.
int TKlines(int top, const char* const* lines, int attr, int extra, int minwidth, int style) {
    int n = countlines(lines);
    int width = minwidth;
    for (int i = 0; i < n; i++) {
        int len = static_cast<int>(strlen(lines[i]));
        if (len > width)
            width = len;
    }
    width += 2;
    // At 78 columns the window spans columns 1 to 78, leaving one column at each screen edge.
    // Lines then have 76 characters of room, which fits cut with its terminator.
    if (width > 78)
        width = 78;
    int vs = TKwindow(top, n + extra, width, style, attr);
    if (vs < 0)
        return -1;
    for (int i = 0; i < n; i++) {
        char cut[80];
        Vputs(vs, i, 1, VKEEP, fitline(lines[i], width - 2, cut), attr);
    }
    return vs;
}

void TKpress(const char* const* lines, int attr) {
    int vs = TKlines(-1, lines, attr, 2, PRESSLEN, 3);
    // TKnomem does not return, so vs is valid from here on.
    if (vs < 0)
        TKnomem(lines);
    // Keys typed ahead are dropped, otherwise one of them would dismiss the message before it was
    // read.
    Kflush();
    int rows = 0, cols = 0;
    Vsize(vs, &rows, &cols);
    Vputs(vs, rows - 1, (cols - PRESSLEN) / 2, VKEEP, PRESSANY, reverse(attr));
    Dflush();
    Kget();
    Vdispose(vs);
    Dflush();
}

void TKmessage(const char* text) {
    const char* lines[2] = {text, nullptr};
    TKpress(lines, curpalette[PAL_ERROR]);
}

void TKmessages(const char* const* lines) {
    TKpress(lines, curpalette[PAL_ERROR]);
}

void TKinfo(const char* const* lines) {
    TKpress(lines, curpalette[PAL_INFO]);
}

void TKprintf(const char* fmt, ...) {
    char buf[256];   // a whole sentence with a long name, which the window then fits
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 255 characters. The local buffer is enough because TKmessage returns
    // only after the key press.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    TKmessage(buf);
}

int TKbutton(const char* const* lines, const char* tag, const char* const* labels, int first,
             int* chosen) {
    BUTTON buttons[MAXBUTTONS];
    int count = 0;
    int total = 0;
    for (; labels && labels[count]; count++) {
        // Tested only when a further label exists, so exactly ten buttons are accepted.
        if (count == MAXBUTTONS)
            syserr("too many buttons");
        size_t len = strlen(labels[count]);
        if (len > BUTTONLEN)
            syserr("button too long");
        BUTTON& b = buttons[count];
        b.text[0] = ' ';
        memcpy(b.text + 1, labels[count], len);
        b.text[len + 1] = ' ';
        b.text[len + 2] = 0;
        // Buttons stand three columns apart. YES takes 5 columns at offset 0, NO takes 4 at offset
        // 8, and the row totals 12.
        if (count > 0)
            total += 3;
        b.offset = total;
        total += static_cast<int>(len) + 2;
    }

    int attr = curpalette[PAL_DIALOG];
    int n = countlines(lines);
    // The four extra rows are a blank, the buttons, another blank and the Esc hint. The minimum of
    // 20 is the length of that hint.
    int vs = TKlines(-1, lines, attr, 4, total > 20 ? total : 20, 3);
    int rows = 0, cols = 0;
    Vsize(vs, &rows, &cols);
    Vputs(vs, n + 3, 1, VKEEP, ESCCANCEL, attr);
    int start = (cols - total) / 2;

    Kflush();
    int h = first;
    // A starting index outside the buttons falls back to the first one.
    if (h < 0 || h >= count)
        h = 0;
    int result = 0;
    for (;;) {
        for (int i = 0; i < count; i++)
            Vputs(vs, n + 1, start + buttons[i].offset, VKEEP, buttons[i].text,
                  i == h ? reverse(attr) : attr);
        Dflush();
        int key = Kget();
        if (key == K_ENTER) {
            result = 1;
            break;
        }
        if (key == K_ESC)
            break;
        if (key == K_F1) {
            if (tag)
                TKhelp(tag);
            continue;
        }
        if (count == 0) {
            beep();
            continue;
        }
        if (key == ' ' || key == K_RIGHT) {
            h = h + 1 < count ? h + 1 : 0;
            continue;
        }
        if (key == K_LEFT) {
            h = h > 0 ? h - 1 : count - 1;
            continue;
        }
        int matched = 0;
        // Extended keys lie above 255 and must not reach toupper. The scan runs to the end, so
        // among labels with the same initial the last one is chosen.
        if (key > 0 && key < 256) {
            int up = toupper(key);
            for (int i = 0; i < count; i++) {
                if (up == toupper(static_cast<unsigned char>(labels[i][0]))) {
                    h = i;
                    matched = 1;
                }
            }
        }
        if (matched) {
            result = 1;
            break;
        }
        beep();
    }
    if (chosen)
        *chosen = h;
    Vdispose(vs);
    Dflush();
    return result;
}

int TKyesno(const char* const* lines, const char* tag) {
    static const char* const labels[] = {"YES", "NO", nullptr};
    int h = 0;
    // Both tests are needed, as Esc also leaves h at 0 while YES is highlighted.
    return TKbutton(lines, tag, labels, 0, &h) && h == 0;
}

int TKconfirm(const char* question, const char* tag) {
    const char* lines[2] = {question, nullptr};
    return TKyesno(lines, tag);
}

void TKstatus(const char* text) {
    if (statusvs < 0) {
        RECT r = {24, 0, 24, 79};
        statusvs = Vnew(1, 80, &r, nullptr, hintattr);
        // statusvs stays negative on failure, so the next call tries again.
        if (statusvs < 0) {
            TKnowindow();
            return;
        }
        // The line is shown only while it holds a text.
        Whide(Vwindow(statusvs));
    }
    if (!statuson)
        return;
    if (!text)
        text = "";
    Vputs(statusvs, 0, 1, 79, text, hintattr);
    int win = Vwindow(statusvs);
    if (!text[0])
        Whide(win);
    else if (Wtopmost() != win)
        Wtop(win);
    Dflushstatus();
}

void TKstatusraise() {
    if (statusvs < 0)
        return;
    int win = Vwindow(statusvs);
    // A hidden line is left alone, so an empty status does not come back over other windows.
    if (Wshown(win) && Wtopmost() != win)
        Wtop(win);
}

void TKnowindow() {
    Dputs(24, 0, VKEEP, "Can't create window.", curpalette[PAL_ERROR]);
    Dflushstatus();
    Dbeep();
}

void TKnomem(const char* const* lines) {
    Kflush();
    RECT all = {0, 0, 24, 79};
    Dfill(&all, ' ', 0x07);
    // At most 23 lines are shown, in rows 0 to 22, because the two fixed texts take rows 23 and
    // 24.
    for (int i = 0; lines && lines[i] && i < 23; i++)
        Dputs(i, 0, VKEEP, lines[i], 0x07);
    Dputs(23, 0, VKEEP, "Unable to obtain additional memory necessary to continue.", 0x0F);
    Dputs(24, 0, VKEEP, "Press any key - program will terminate.", 0x0F);
    Dflush();
    Kget();
    // The registered cleanup has to run before mach_exit ends the program.
    runcleanup();
    mach_exit(1);
}

void TKexhausted() {
    static const char* const lines[] = {
        "Available memory is exhausted - program can't continue.",
        "Probably your computer has insufficient memory, or a",
        "Stay-Resident program that you executed is in the way.",
        nullptr,
    };
    TKnomem(lines);
}

int TKcritask(const char* const* lines, int retry) {
    if (retry) {
        static const char* const labels[] = {"RETRY", "CANCEL", nullptr};
        int chosen = 0;
        int ok = TKbutton(lines, nullptr, labels, 0, &chosen);
        // CANCEL and Esc both give 0, so only an explicit RETRY repeats the operation.
        return ok && chosen == 0 ? 1 : 0;
    }
    TKmessages(lines);
    return 0;
}
