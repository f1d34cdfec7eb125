// The directory window: a frame over screen rows 1-20, the listing of 16 rows in a
// virtual screen wider than the display, scrolled sideways so that the current entry's
// slot is in view, and the information area under it.
#include "dir/shdir.h"

#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dir/tags.h"
#include "dos/dos.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "screen/beep.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

// Shows the entry table of dir/dir.cpp as a listing in columns and moves a cursor through it.
// SCdirinit has dirread fill and sort the table, computes the layout, then calls drawlist,
// drawinfo and SCdirmove in that order, because drawinfo prints the total that drawlist adds up.
// Cursor moves go through SCdirmove, which limits the index, scrolls and repaints the slots
// concerned. The variables count, cursor, colw and vwidth describe the current listing and are
// shared by the drawing code. SCdirterm empties the listing but keeps the windows; SCdirclose
// disposes of the frame and the information area.
void (*dirtreeclose)() = nullptr;

namespace {

enum {
    GUARD = 12345,
    ROWS = 16,         // listing rows
    VISIBLE = 78,      // listing columns in view
    BRIEFW = 13,       // separator + "name.ext"
    FULLW = 39,        // separator + listing line
    INFOW = 77,
    BANDMAX = VMAXROWS,  // the widest listing screen (a signed 16-bit count of columns)
    DETAILCOL = 50,    // details field in the information area (screen column 51)
    DETAILW = 26,
};

// Characters of the frame and the listing.
enum : uint8_t {
    C_DLINE = 205, C_SLINE = 196, C_VLINE = 179, C_TTEE = 209, C_UPTEE = 193, C_DNTEE = 194,
    C_LTEE = 195, C_RTEE = 180, C_BTEE = 207, C_LMARK = 17, C_RMARK = 16,
};

// The three screen objects and the guard beside them.
struct Handles {
    int16_t frame;   // border
    int16_t list;    // listing virtual screen
    int16_t info;    // information area virtual screen
    int16_t guard;
};
Handles h = {-1, -1, -1, GUARD};

int shown = 0;
int cursor = -1;
int count = 0;
int colw = BRIEFW;
int visw = VISIBLE;
int ncols = 0;
int vwidth = VISIBLE;    // the whole listing's width
int allocw = 0;          // width of the listing screen allocated so far
// A listing wider than a virtual screen can be (a folder of many thousand entries in the
// full listing) is held a band of listing columns at a time: the screen holds bandcols
// columns from column band on, and is drawn again around the pointer when it leaves them.
int band = 0;
int bandcols = 0;
int listw = VISIBLE;     // the listing screen's columns in use
// Sum of the entry sizes, recomputed by each drawlist.
long total = 0;
int ptrattr = 0x87;
char title[FULLPATHLEN];

const int INFOSEP[3] = {22, 36, 49};   // screen columns of the information separators

int fattr() { return curpalette[PAL_FRAME]; }

int entattr(const DIRENT* e) {
    return e->tagged ? curpalette[PAL_HIGHLIGHT] : curpalette[PAL_PRIMARY];
}

// Text on the frame; nothing while the frame could not be made.
void bwrite(int row, int col, int n, const char* text) {
    if (h.frame >= 0)
        Bwrite(h.frame, row, col, n, text, fattr());
}

void bput(int row, int col, uint8_t ch) {
    char s[2] = {static_cast<char>(ch), 0};
    bwrite(row, col, 1, s);
}

// Takes a screen column so that it lines up with bput; the information area starts at screen
// column 1, hence the - 1.
void iput(int row, int screencol, uint8_t ch) {
    char s[2] = {static_cast<char>(ch), 0};
    Vputs(h.info, row, screencol - 1, 1, s, fattr());
}

int valid(int i) { return i >= 0 && i < count; }

// The text of entry i as the listing shows it.
const char* enttext(int i) {
    // The brief text is overwritten by the next brief call, so use it before asking for another
    // entry. In this format i must be a valid index, since the entry is read unchecked.
    static char brief[13];
    DIRENT* e = entget(i);
    if (colw == FULLW)
        return entline(i);
    std::snprintf(brief, sizeof brief, "%s", entname(e->line));
    // entname returns lower case throughout; raising directories again tells them from files, as
    // in "DOS" beside "readme.txt".
    if (e->dirflag)
        for (char* p = brief; *p; ++p)
            if (*p >= 'a' && *p <= 'z')
                *p = static_cast<char>(*p - 32);
    return brief;
}

// The listing screen's column of a listing position.
int local(int col) { return col - band * colw; }

// One slot: the separator (or the pointer) and the entry's text.
void drawslot(int i, int pointer) {
    int row, col;
    getpos(i, &row, &col);
    col = local(col);
    char sep[2] = {static_cast<char>(pointer ? C_RMARK : C_VLINE), 0};
    Vputs(h.list, row, col, 1, sep, pointer ? ptrattr : fattr());
    Vputs(h.list, row, col + 1, colw - 1, enttext(i), entattr(entget(i)));
}

void drawdetails() {
    const char* d = "";
    if (valid(cursor)) {
        const char* line = entline(cursor);
        // The details are columns 12 to 37 of the listing line, 26 characters. The length test
        // keeps line + 12 inside the string if entline returns an empty one.
        if (std::strlen(line) > 12)
            d = line + 12;
    }
    Vputs(h.info, 1, DETAILCOL, DETAILW, d, fattr());
}

// The frame and the information area, created when missing; the junctions for the
// current column width every time.
void drawframe() {
    int created = 0;
    if (h.frame < 0) {
        RECT r{1, 0, 20, 78};
        h.frame = static_cast<int16_t>(Bnew(&r, 1, fattr()));
        if (h.frame < 0) {
            TKnowindow();
            return;
        }
        created = 1;
    }
    if (h.info < 0) {
        RECT r{18, 1, 19, 77};
        h.info = static_cast<int16_t>(Vnew(2, INFOW, &r, nullptr, fattr()));
        if (h.info < 0) {
            TKnowindow();
            return;
        }
        created = 1;
    }
    // The frame goes up first, since the listing and the information area lie over it and must end
    // up in front.
    Wtop(Bwindow(h.frame));
    if (h.list >= 0)
        Wtop(Vwindow(h.list));
    Wtop(Vwindow(h.info));
    // The top line belongs to this window alone: clear what an earlier listing put
    // there (its junctions and its title) before placing the new ones.
    char line[INFOW + 1];
    std::memset(line, C_DLINE, INFOW);
    line[INFOW] = 0;
    bwrite(0, 1, INFOW, line);
    RECT first{0, 0, 0, VKEEP};
    Vfill(h.info, &first, C_SLINE, fattr());
    // Brief columns put junctions at 13, 26, 39, 52 and 65, full ones only at 39. None meets an
    // information separator at 22, 36 or 49, so neither set overwrites the other.
    for (int x = colw; x < visw; x += colw) {
        bput(0, x, C_TTEE);
        iput(0, x, C_UPTEE);
    }
    for (int c : INFOSEP)
        iput(0, c, C_DNTEE);
    // These marks do not depend on the column width, so they are drawn only when a window is new.
    if (created) {
        for (int c : INFOSEP) {
            iput(1, c, C_VLINE);
            bput(19, c, C_BTEE);
        }
        bput(17, 0, C_LTEE);
        bput(17, 78, C_RTEE);
    }
}

void drawlist() {
    total = 0;
    for (int i = 0; i < count; i++)
        total += entget(i)->size;
    char sep[2] = {static_cast<char>(C_VLINE), 0};
    int pattr = curpalette[PAL_PRIMARY];
    for (int c = band, x = 0; x < listw; c++, x += colw) {
        for (int row = 0; row < ROWS; row++) {
            int i = c * ROWS + row;
            Vputs(h.list, row, x, 1, sep, fattr());
            if (i < count) {
                Vputs(h.list, row, x + 1, colw - 1, enttext(i), entattr(entget(i)));
            } else {
                Vputs(h.list, row, x + 1, colw - 1, "", pattr);
            }
        }
    }
}

// Bring listing column lc into the band, keeping the view where it stands on the
// listing: the band is drawn again with lc in its middle.
void rebase(int lc) {
    if (lc >= band && lc < band + bandcols)
        return;
    int orow = 0, ocol = 0;
    Vorigin(h.list, &orow, &ocol);
    int at = band * colw + ocol;   // the view's first column on the listing
    band = lc - bandcols / 2;
    if (band > ncols - bandcols)
        band = ncols - bandcols;
    if (band < 0)
        band = 0;
    drawlist();
    int want = at - band * colw;
    int win = Vwindow(h.list);
    Vpan(win, DIR_LEFT, ocol);
    if (want > 0)
        Vpan(win, DIR_RIGHT, want);
}

void drawinfo() {
    int tcol = 0;
    if (title[0]) {
        char t[FULLPATHLEN + 3];
        std::snprintf(t, sizeof t, " %s ", title);
        t[INFOW] = 0;
        int len = static_cast<int>(std::strlen(t));
        tcol = (80 - len) / 2;
        if (tcol < 1)
            tcol = 1;
        bwrite(0, tcol, len, t);
    }
    if (!title[0] || tcol > 13) {
        static const char dirview[] = {'D', 'i', 'r', static_cast<char>(C_DLINE), 'V', 'i', 'e', 'w', 0};
        bwrite(0, 3, 8, dirview);
    }
    drawdetails();
    char buf[24];
    if (title[0]) {
        std::snprintf(buf, sizeof buf, "%8ld Total Bytes", total);
        Vputs(h.info, 1, 0, 20, buf, fattr());
        // Five digits of a large folder take the blank before the separator.
        std::snprintf(buf, sizeof buf, "%4d Entries", count);
        Vputs(h.info, 1, 22, 13, buf, fattr());
        const char* order = "";
        switch (shellstate.sortorder) {
        case 'N': order = "Name"; break;
        case 'D': order = "Date"; break;
        case 'S': order = "Size"; break;
        case 'T': order = "Type"; break;
        }
        Vputs(h.info, 1, 37, 4, order, fattr());
        Vputs(h.info, 1, 41, 6, " Order", fattr());
    } else {
        Vputs(h.info, 1, 0, 20, "", fattr());
        Vputs(h.info, 1, 22, 12, "", fattr());
        Vputs(h.info, 1, 37, 10, "", fattr());
    }
    Vputs(h.info, 1, DETAILCOL, DETAILW, "", fattr());
}

}  // namespace

void SCdirinit(const char* pattern) {
    if (h.guard != GUARD)
        syserr("shdir - guard");
    if ((shellstate.screenflags & SF_TREE) && dirtreeclose)
        dirtreeclose();
    int frame = curpalette[PAL_FRAME], high = curpalette[PAL_HIGHLIGHT];
    ptrattr = (((frame & 0x70) == (high & 0x70)) ? high : frame) | 0x80;

    if (std::strlen(pattern) > 12)
        syserr("SCdirinit - pat");
    char pat[13];
    std::strcpy(pat, pattern);
    std::memcpy(shellstate.pattern, pat, sizeof pat);
    TKstatus("Reading names...");

    visw = VISIBLE;
    colw = shellstate.brief ? BRIEFW : FULLW;
    drawframe();
    if (shown)
        SCdirterm();

    shown = 1;
    shellstate.screenflags |= SF_DIR;
    if (!dirread(pat)) {
        SCdirterm();
        TKstatus("");
        return;
    }
    TKstatus("Preparing display...");
    count = entcount();
    ncols = (count + ROWS - 1) / ROWS;
    vwidth = ncols * colw;
    if (vwidth < visw)
        vwidth = visw;
    band = 0;
    bandcols = ncols < BANDMAX / colw ? ncols : BANDMAX / colw;
    listw = vwidth < bandcols * colw ? vwidth : bandcols * colw;
    if (listw < visw)
        listw = visw;

    if (listw > allocw) {
        if (h.list >= 0)
            Vdispose(h.list);
        RECT r{2, 0, 17, 77};
        h.list = static_cast<int16_t>(Vnew(ROWS, listw, &r, nullptr, fattr()));
        if (h.list < 0) {
            TKnowindow();
            allocw = 0;
            return;
        }
        Vcursor(h.list, 0);
        allocw = listw;
    } else {
        Vfill(h.list, &ALLRECT, ' ', fattr());
        Wtop(Vwindow(h.list));
    }
    if (h.info >= 0)
        Wtop(Vwindow(h.info));

    if (std::strcmp(pat, ":") == 0)
        title[0] = 0;
    else
        fullpath(pat, title);

    drawlist();
    drawinfo();
    cursor = -1;
    SCdirmove(0);
    // A directory larger than the table is listed in part, and says so.
    char cut[48] = "";
    if (dircutoff())
        std::snprintf(cut, sizeof cut, "Only the first %d entries are listed.", dirlimit());
    TKstatus(cut);
}

void SCdirterm() {
    if (!shown)
        syserr("extra SCdirterm");
    entreset();
    shown = 0;
    shellstate.screenflags &= static_cast<uint16_t>(~SF_DIR);
    cursor = 0;
    count = 0;
}

void SCdirmove(int index) {
    if (count <= 0)
        index = -1;
    else if (index < 0)
        index = 0;
    else if (index >= count)
        index = count - 1;
    if (valid(cursor))
        drawslot(cursor, 0);
    int row = 0, col = 0;
    if (index >= 0)
        rebase(index / ROWS);
    if (index >= 0) {
        getpos(index, &row, &col);
        col = local(col);
        Vgoto(h.list, row, col);
        Vgoto(h.list, row, col + colw - 1);
    } else {
        Vgoto(h.list, 0, 0);
    }
    int orow = 0, ocol = 0;
    Vorigin(h.list, &orow, &ocol);
    ocol += band * colw;
    bput(0, 1, ocol > 0 ? C_LMARK : C_DLINE);
    bput(0, 77, ocol + visw < vwidth ? C_RMARK : C_DLINE);
    cursor = index;
    if (index >= 0) {
        if (!(shellstate.screenflags & SF_TREE)) {
            char p[2] = {static_cast<char>(C_RMARK), 0};
            Vputs(h.list, row, col, 1, p, ptrattr);
        }
        Vputs(h.list, row, col + 1, colw - 1, enttext(index), entattr(entget(index)));
    }
    drawdetails();
}

void SCdirkey(int key) {
    switch (key) {
    case K_DOWN:
        SCdirmove(cursor + 1);
        break;
    case K_UP:
        SCdirmove(cursor - 1);
        break;
    case K_RIGHT:
        // The second test allows a move into a shorter last column. With 20 entries and the cursor
        // at 10, index 26 is limited to 19; from the last column itself nothing moves.
        if (cursor + ROWS < count || (cursor >= 0 && cursor / ROWS < ncols - 1))
            SCdirmove(cursor + ROWS);
        break;
    case K_LEFT:
        if (cursor >= ROWS)
            SCdirmove(cursor - ROWS);
        break;
    case K_HOME:
        SCdirmove(0);
        break;
    case K_END:
        SCdirmove(count - 1);
        break;
    case K_F2:
        if (valid(cursor))
            tagop('T', cursor, nullptr);
        // The move also repaints the slot just tagged, so its new colour shows even on the last
        // entry, where the cursor stays put.
        SCdirmove(cursor + 1);
        break;
    case 0:
        SCdirmove(cursor);
        break;
    default:
        beep();
        break;
    }
}

void SCdirtag(int op, const char* pattern) {
    if (!shown)
        return;
    // Only 'T' acts on the cursor's entry; other operations get index 0 and the pattern. The whole
    // listing is then redrawn, as tags may have changed anywhere in it.
    tagop(op, op == 'T' ? cursor : 0, pattern);
    drawlist();
    SCdirmove(cursor);
}

void SCdirrefresh() {
    if (!shown)
        return;
    // Name and pattern are copied first, because the name sits in entname's static buffer and
    // SCdirinit rereads the table and rewrites shellstate.pattern. If the entry is gone, the
    // cursor stays on the first one.
    char name[13];
    std::snprintf(name, sizeof name, "%s", SCdirname());
    char pat[13];
    std::snprintf(pat, sizeof pat, "%s", shellstate.pattern);
    SCdirinit(pat);
    if (name[0])
        SCdirfind(name);
}

const char* SCdirname() {
    if (!valid(cursor))
        return "";
    return entname(entget(cursor)->line);
}

void SCdirfind(const char* name) {
    char want[13];
    int n = 0;
    for (; name[n] && n < 12; n++)
        want[n] = static_cast<char>(dos::lower(static_cast<unsigned char>(name[n])));
    want[n] = 0;
    for (int i = 0; i < count; i++) {
        if (std::strcmp(entname(entget(i)->line), want) == 0) {
            SCdirmove(i);
            return;
        }
    }
}

// Moves forward to the nearest file, counting the current entry; if only directories follow, the
// cursor stays. Sorting puts directories first, so from the top this finds the first file.
void SCdirskip() {
    if (!valid(cursor))
        return;
    for (int i = cursor; i < count; i++) {
        if (!entget(i)->dirflag) {
            if (i != cursor)
                SCdirmove(i);
            return;
        }
    }
}

// Entries run down each column before the next begins: index 20 is row 4 of the second column, at
// column 13 in brief format or 39 in full.
void getpos(int index, int* row, int* col) {
    if (!valid(index))
        syserr("getpos");
    *row = index % ROWS;
    *col = (index / ROWS) * colw;
}

void SCdirclose() {
    if (h.frame >= 0)
        Bdispose(h.frame);
    if (h.info >= 0)
        Vdispose(h.info);
    // The -1 values make the next drawframe create both again. h.list and allocw are kept, so the
    // listing screen can be reused.
    h.frame = -1;
    h.info = -1;
}

// Checked against count because SCdirterm leaves cursor at 0 with an empty listing.
int SCdircursor() { return valid(cursor) ? cursor : -1; }
