// Rendering the prompt: one piece of text per character or "$" code, appended while the
// line stays within 80 columns.
#include "interp/prompt.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "interp/env.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "state/cmdscreen.h"
#include "state/shellstate.h"
#include "toolkit/message.h"

// Expands the PROMPT string left to right into an 80-column line buffer and puts it on the virtual
// screen, one putline call per finished line. Each character or "$" code becomes a short piece
// that is appended if it fits; $h and $_ act on the buffer directly and skip the append. The
// cursor column on entry decides whether this is a fresh prompt or a redraw, and a redraw relies
// on the line count that the previous call left in lastlines.
void (*promptgettime)(int*, int*, int*, int*) = dosgettime;
void (*promptgetdate)(int*, int*, int*, int*) = dos_getdate;

namespace {

int lastlines = 1;    // screen lines the previous prompt took
int ansiwarned = 0;   // the escape-sequence warning has been shown in this run

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

void putline(int vs, int row, const char* line) { Vputs(vs, row, 0, 80, line, curpalette[PAL_BACKGROUND]); }

}  // namespace

int drawprompt(int vs, int row) {
    int crow, ccol;
    Vgetpos(vs, &crow, &ccol);
    // Sampled once, before anything is drawn, because the answer also decides below how $_ moves
    // to its next line.
    int incol0 = ccol == 0;
    // With lastlines at 3 and row 20, drawing starts at row 18, and two $_ codes bring it back to
    // 20.
    if (!incol0)
        row -= lastlines - 1;   // write over the previous prompt's lines

    const char* prompt = envget("PROMPT");
    // Unset and empty are treated alike: on drive C the default gives "C>".
    if (!prompt || !*prompt)
        prompt = "$n$g";

    char line[81];
    int len = 0;
    int lines = 1;
    line[0] = 0;
    for (const char* p = prompt; *p; ++p) {
        char piece[81];
        piece[0] = 0;
        if (*p != '$') {
            piece[0] = *p;
            piece[1] = 0;
        } else {
            // Tested before p advances; otherwise the loop's own ++p would step past the
            // terminating zero.
            if (p[1] == 0)
                break;   // a final "$" shows nothing
            ++p;
            switch (lower(static_cast<unsigned char>(*p))) {
            case '$':
                std::strcpy(piece, "$");
                break;
            case '!':
                std::snprintf(piece, sizeof piece, "%d", shellstate.event);
                break;
            case 't': {
                int h, m, s, hs;
                promptgettime(&h, &m, &s, &hs);
                std::snprintf(piece, sizeof piece, "%02d:%02d:%02d.%02d", h, m, s, hs);
                break;
            }
            case 'd': {
                int y, mo, d, wd;
                promptgetdate(&y, &mo, &d, &wd);
                // A weekday outside 0 to 6 falls back to "Sun", which keeps the index inside the
                // table.
                const char* day = kDays[wd >= 0 && wd < 7 ? wd : 0];
                if (y < 2000)
                    std::snprintf(piece, sizeof piece, "%s %2d-%02d-19%d", day, mo, d, y - 1900);
                else
                    std::snprintf(piece, sizeof piece, "%s %2d-%02d-%d", day, mo, d, y);
                break;
            }
            case 'p':
                std::snprintf(piece, sizeof piece, "%c:%s", dosgetdrive(), shellstate.curdir);
                break;
            case 'n':
                piece[0] = static_cast<char>(dosgetdrive());
                piece[1] = 0;
                break;
            case 'v': {
                unsigned v = dos_version();
                // The major version is in the low byte: 0x1606 gives " 6.22".
                std::snprintf(piece, sizeof piece, "%s%2d.%02d ", DOS_VERSIONTEXT, v & 0xFF, (v >> 8) & 0xFF);
                break;
            }
            case 'g':
                std::strcpy(piece, ">");
                break;
            case 'l':
                std::strcpy(piece, "<");
                break;
            case 'b':
                std::strcpy(piece, "|");
                break;
            case 'q':
                std::strcpy(piece, "=");
                break;
            case 'h':
                // Erases only within the current line; right after $_ there is nothing to take
                // back.
                if (len > 0)
                    line[--len] = 0;
                continue;
            case 'e':
                piece[0] = 27;
                piece[1] = 0;
                // The ESC byte still joins the line and counts as one column; only the warning is
                // limited to once.
                if (!ansiwarned) {
                    ansiwarned = 1;
                    TKmessage("The DOS prompt doesn't support escape sequences for ANSI.SYS.");
                }
                break;
            case '_':
                putline(vs, row, line);
                // A fresh prompt keeps its row and calls dosnewline; a redraw steps down over the
                // lines already there.
                if (incol0)
                    dosnewline();
                else
                    ++row;
                ++lines;
                len = 0;
                line[0] = 0;
                continue;
            default:
                continue;   // an unknown code shows nothing
            }
        }
        int n = static_cast<int>(std::strlen(piece));
        // Pieces are never split: at length 75 an 11-character time is dropped whole. Exactly 80
        // characters still fit, with the zero in line[80].
        if (len + n >= 81)
            break;   // the piece does not fit: the rest of the prompt is not shown
        std::memcpy(line + len, piece, static_cast<size_t>(n) + 1);
        len += n;
    }
    putline(vs, row, line);
    // A full line returns 80, but the cursor stays in the last column, 79.
    Vgoto(vs, row, len < 80 ? len : 79);
    lastlines = lines;
    return len;
}
