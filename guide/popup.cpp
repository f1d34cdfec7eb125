// The guide's resident part: on Alt+Enter it reads the command line off the screen,
// finds the command in its index and shows its syntax and explanation over the whole
// screen, with the command index and the help pages; Esc gives the screen back, Alt+Esc
// keeps the help above the command line. Everything it keeps lies in the resident data
// area; it asks nothing of DOS while the pop-up is open.
#include "guide/popup.h"

#include <strings.h>

#include <cstring>

#include "guide/helpdata.h"
#include "guide/helpfmt.h"
#include "guide/resdata.h"
#include "machine/console/console.h"
#include "machine/console/keydecode.h"
#include "machine/kernel/doskernel.h"

// Turns an Enter keystroke into a help screen and back. kelda_key has kelda_capture read the
// cursor's line and leave the entry it finds in KVars; with Alt held, openpopup saves the screen,
// keyloop serves the keys and endpopup restores the screen or keeps the help. An entry is passed
// around as the offset of its index word, which leads to its syntax line, the chunk groups behind
// that and the packed text. Highlights and pages are toggles: a second identical call undoes the
// first, so they must be undone before the state they depend on changes. res must be filled before
// kelda_key is called.
ResData res;

namespace {

// Scan codes as they stand in the high byte of a BIOS key word. F1 to F7 are consecutive, so scan
// - SC_F1 gives the page slot directly.
enum {
    SC_ESC = 0x01, SC_BKSP = 0x0E, SC_ENTER = 0x1C, SC_SPACE = 0x39, SC_F1 = 0x3B,
    SC_F7 = 0x41, SC_F8 = 0x42, SC_F10 = 0x44, SC_HOME = 0x47, SC_UP = 0x48,
    SC_PGUP = 0x49, SC_LEFT = 0x4B, SC_RIGHT = 0x4D, SC_END = 0x4F, SC_DOWN = 0x50,
    SC_PGDN = 0x51,
};

enum { SYNROW = 4, SYNCOL = 7, INDEXROWS = 3 };

// A cell is two bytes, character then attribute; with 80 columns, row 4 column 7 lies at 2 * (4 *
// 80 + 7) = 654.
uint8_t* cellat(int row, int col) {
    return vram() + 2 * (row * VID_COLS + col);
}

void putch(int row, int col, uint8_t ch, uint8_t attr) {
    uint8_t* c = cellat(row, col);
    c[0] = ch;
    c[1] = attr;
}

void puttext(int row, int col, const char* s, uint8_t attr) {
    for (; *s && col < VID_COLS; ++s)
        putch(row, col++, static_cast<uint8_t>(*s), attr);
}

// A scroll by 0 lines blanks the whole window and gives it the attribute; the bounds are
// inclusive.
void clearwin(int top, int left, int bottom, int right, uint8_t attr) {
    bios_scroll(1, 0, attr, top, left, bottom, right);
}

// The entries' words start one word into the index, so entry i has its word at help_indexoff + 2 +
// 2 * i and the last one at help_indexoff + 2 * help_entries.
unsigned firstentry() {
    return help_indexoff + 2;
}

unsigned lastentry() {
    return help_indexoff + 2 * help_entries;
}

int entrynum(unsigned e) {
    return static_cast<int>(e - firstentry()) / 2;
}

const uint8_t* syntaxof(unsigned e) {
    return res.ds + help_word(res.ds + e);
}

int syntaxlen(const uint8_t* s) {
    int n = 0;
    while (s[n] != HELP_END)
        ++n;
    return n;
}

// The chunk groups follow the syntax line's end mark.
const uint8_t* groups(unsigned e) {
    // A group is three bytes: the chunk's column within the syntax line, then a word with the
    // offset of its packed text.
    const uint8_t* s = syntaxof(e);
    return s + syntaxlen(s) + 1;
}

// A zero column ends the groups. Counting starts at 1 because the first chunk may itself sit at
// column 0; a later chunk at column 0 would cut the list short.
int chunkcount(unsigned e) {
    const uint8_t* g = groups(e);
    int n = 1;
    while (g[3 * n] != 0)
        ++n;
    return n;
}

// Clearing bit 5 makes lower case upper (61h becomes 41h). Digits and the punctuation below 5Fh
// must not be changed, hence the limit.
uint8_t fold(uint8_t c) {
    return c >= 0x5F ? static_cast<uint8_t>(c & ~0x20) : c;
}

// Write a chunk's text: each line record's characters from its screen offset, the
// attributes left as they are, its label first.
void showtext(unsigned e, int chunk) {
    const uint8_t* g = groups(e) + 3 * chunk;
    const uint8_t* p = res.ds + help_word(g + 1);
    uint8_t* v = vram();
    while (*p != HELP_END) {
        // The record's first word holds the screen offset in its low 12 bits and the label number
        // in its top 3. Twelve bits reach 4095, which is more than an 80 by 25 screen's 4000
        // bytes, so each write below is checked against VID_BYTES.
        unsigned word = help_word(p);
        int off = static_cast<int>(word & 0x0FFF);
        int label = static_cast<int>(word >> 13);
        uint8_t chars[2 * 128];
        int n;
        int size = help_unpack(res.ds, p, chars, &n);
        int at = off;
        if (label) {
            const char* l = help_labels[label];
            int len = static_cast<int>(std::strlen(l));
            // The label starts 10 cells left of the offset and the text moves right by whatever
            // the label has beyond 8 characters, which leaves two blank cells between them. A
            // label of 10 fills cells -10 to -1 and the text starts at cell 2.
            int lo = off - 20;
            for (int i = 0; i < len; ++i)
                if (lo + 2 * i >= 0 && lo + 2 * i < VID_BYTES)
                    v[lo + 2 * i] = static_cast<uint8_t>(l[i]);
            at = off + 2 * (len - 8);
        }
        for (int i = 0; i < n; ++i)
            if (at + 2 * i >= 0 && at + 2 * i < VID_BYTES)
                v[at + 2 * i] = chars[i];
        p += size;
    }
}

// Toggles the attribute of the current chunk's character in the syntax line: 03h becomes B0h and
// B0h becomes 03h again. Call it once before chunk changes and once after, or the old mark stays.
void mark() {
    KVars* k = kv();
    const uint8_t* g = groups(k->current) + 3 * k->chunk;
    cellat(SYNROW, SYNCOL + g[0])[1] ^= 0xB3;
}

// The syntax line in its double frame, with the first chunk current.
void drawsyntax() {
    KVars* k = kv();
    clearwin(3, 2, 5, 77, k->wattr);
    const uint8_t* s = syntaxof(k->current);
    int len = syntaxlen(s);
    for (int i = 0; i < len; ++i)
        putch(SYNROW, SYNCOL + i, s[i] & 0x7F, (s[i] & 0x80) ? k->hattr : k->wattr);
    // The text takes columns 7 to 6 + len and the right border stands directly behind it: a syntax
    // line of 10 characters ends at column 16 with the border at 17.
    int right = SYNCOL + len;
    for (int c = 6; c < right; ++c) {
        putch(3, c, 0xCD, k->wattr);
        putch(5, c, 0xCD, k->wattr);
    }
    putch(3, 5, 0xC9, k->wattr);
    putch(3, right, 0xBB, k->wattr);
    putch(4, 5, 0xBA, k->wattr);
    putch(4, right, 0xBA, k->wattr);
    putch(5, 5, 0xC8, k->wattr);
    putch(5, right, 0xBC, k->wattr);
    // The line has just been redrawn without a mark, so the caller has to call mark() afterwards,
    // and must not try to undo the earlier one.
    k->chunk = 0;
}

void showentry() {
    KVars* k = kv();
    clearwin(1, 2, 23, 77, k->wattr);
    drawsyntax();
    showtext(k->current, 0);
    mark();
}

void tochunk(int chunk) {
    KVars* k = kv();
    // Steps past either end are ignored, so callers may pass chunk + 1 or chunk - 1 unchecked.
    if (chunk < 0 || chunk >= chunkcount(k->current) || chunk == k->chunk)
        return;
    mark();
    k->chunk = static_cast<uint8_t>(chunk);
    mark();
    clearwin(8, 2, 23, 77, k->wattr);
    showtext(k->current, chunk);
}

// ---------------------------------------------------------------------------
// The index view.
int namecol(int i) {
    return 9 + 14 * (i / INDEXROWS);
}

int namerow(int i) {
    return 10 + i % INDEXROWS;
}

// Toggles the bar over the current name, beginning one cell to its left. Two blanks in a row end
// it, so a single space inside a name is crossed. The extent depends only on the characters on the
// screen, so a second call covers the same cells; indexto relies on this and calls it before and
// after changing current.
void highlight() {
    int i = entrynum(kv()->current);
    int row = namerow(i), col = namecol(i) - 1;
    for (int n = 0; n < 10 && col + n < VID_COLS; ++n) {
        uint8_t* c = cellat(row, col + n);
        if (n > 0 && c[0] == ' ' && col + n + 1 < VID_COLS && cellat(row, col + n + 1)[0] == ' ')
            break;
        c[1] ^= 0x77;
    }
}

// Redraws only from row 6 down; the syntax line above must already be on the screen.
void indexon() {
    KVars* k = kv();
    k->indexview = 1;
    clearwin(6, 2, 23, 77, k->wattr);
    clearwin(9, 6, 13, 73, k->battr);
    for (int c = 8; c < 73; ++c) {
        putch(9, c, 0xC4, k->battr);
        putch(13, c, 0xC4, k->battr);
    }
    putch(9, 7, 0xDA, k->battr);
    putch(9, 73, 0xBF, k->battr);
    putch(13, 7, 0xC0, k->battr);
    putch(13, 73, 0xD9, k->battr);
    puttext(13, 32, "press Del for text", k->battr);
    for (int i = 0; i < static_cast<int>(help_entries); ++i) {
        char name[9];
        kelda_name(firstentry() + 2 * static_cast<unsigned>(i), name, 8);
        puttext(namerow(i), namecol(i), name, k->battr);
    }
    highlight();
}

void indexto(int i) {
    KVars* k = kv();
    int n = static_cast<int>(help_entries);
    // Out of range moves are dropped, so the index view stops at its ends, while PgUp and PgDn in
    // the entry view wrap round.
    if (i < 0 || i >= n || i == entrynum(k->current))
        return;
    highlight();
    k->current = static_cast<uint16_t>(firstentry() + 2 * static_cast<unsigned>(i));
    highlight();
    drawsyntax();
    mark();
}

// A key in the index view; false when it leaves the view.
bool indexkey(int scan) {
    int i = entrynum(kv()->current);
    int n = static_cast<int>(help_entries);
    switch (scan) {
    case SC_UP:
    case SC_PGUP: indexto(i - 1); return true;
    case SC_DOWN:
    case SC_PGDN: indexto(i + 1); return true;
    case SC_HOME: indexto(0); return true;
    case SC_END: indexto(n - 1); return true;
    case SC_LEFT:
        if (i >= INDEXROWS)
            indexto(i - INDEXROWS);
        return true;
    case SC_RIGHT:
        // Where the next column has no name in this row, the last entry is taken instead. With 8
        // entries, Right from 5 finds no entry 8, but 5 is in column 1 and the last entry in
        // column 2, so it goes to 7. In the last column nothing moves.
        if (i + INDEXROWS < n)
            indexto(i + INDEXROWS);
        else if (i / INDEXROWS < (n - 1) / INDEXROWS)
            indexto(n - 1);
        return true;
    default:
        // showentry redraws everything between the side borders, which also wipes the index box,
        // and starts at the first chunk of the entry chosen.
        kv()->indexview = 0;
        showentry();
        return false;
    }
}

// ---------------------------------------------------------------------------
void openpopup() {
    KVars* k = kv();
    // This has to come before any drawing: endpopup restores the screen from this copy.
    std::memcpy(res.ds + res.save, vram(), RES_SAVE);
    clearwin(0, 0, 24, 79, k->wattr);
    clearwin(0, 0, 0, 79, k->battr);
    clearwin(24, 0, 24, 79, k->battr);
    for (int r = 1; r <= 23; ++r) {
        putch(r, 0, 0xDD, k->wattr);
        putch(r, 1, 0xB0, k->wattr);
        putch(r, 78, 0xB0, k->wattr);
        putch(r, 79, 0xDE, k->wattr);
    }
    // Each key takes 8 columns, two for Fn and six for the name at the start of its page record;
    // eight keys end at column 63 and leave room for the legend.
    for (int n = 1; n <= 8; ++n) {
        int c = 8 * (n - 1);
        putch(24, c, 'F', k->wattr);
        putch(24, c + 1, static_cast<uint8_t>('0' + n), k->wattr);
        const uint8_t* rec = res.ds + k->pagetab[n - 1];
        for (int i = 0; i < 6; ++i)
            putch(24, c + 2 + i, rec[i], k->battr);
    }
    static const uint8_t legend[] = {0x18, 0x19, ' ', 'P', 'g', 'U', 'p', '-', 'D', 'n', ' ', 0x1B, 0x1A};
    for (int i = 0; i < 13; ++i)
        putch(24, 66 + i, legend[i], k->battr);
    putch(0, 33, 0xAE, k->battr);
    puttext(0, 34, " K E L D A ", k->battr);
    putch(0, 45, 0xAF, k->battr);
    // Written after the title, so a captured line of more than 33 characters runs over it. Only
    // characters are stored; the bar's attributes stay.
    if (!(k->kstate & KS_NOCMD))
        for (int i = 0; i < RES_CMDLINE && k->cmdline[i] != HELP_END; ++i)
            cellat(0, i)[0] = k->cmdline[i];
    int crow, ccol;
    bios_getcursor(&crow, &ccol, nullptr, nullptr);
    // Row 25 is just below the visible rows 0 to 24, which hides the cursor. endpopup puts it back
    // from crow and ccol.
    if (ccol != 0)
        bios_setcursorpos(25, ccol);
    k->page = 0;
    k->indexview = 0;
    showentry();
    // The index is laid over the finished entry view because indexon needs the syntax line that
    // showentry draws.
    if (k->kstate & KS_INDEX) {
        indexon();
        k->kstate &= static_cast<uint8_t>(~KS_INDEX);
    }
}

void flushkeys() {
    uint16_t key;
    while (bios_keyready(&key))
        (void)bios_readkey();
}

void endpopup() {
    KVars* k = kv();
    if (k->page) {
        kelda_page(k->page - 1);
        k->page = 0;
    }
    k->indexview = 0;
    // Keeping the help needs a command line to put below it, so without one the old screen returns
    // even after Alt+Esc.
    if ((k->kstate & KS_NOCMD) || !(k->kstate & KS_KEEP)) {
        std::memcpy(vram(), res.ds + res.save, RES_SAVE);
        if (!(k->kstate & KS_NOCMD))
            bios_setcursorpos(k->crow, k->ccol);
        else
            mach_update();
    } else {
        uint8_t* v = vram();
        for (int i = 0; i < VID_CELLS; ++i)
            v[2 * i + 1] = 0x07;
        for (int r = 1; r <= 23; ++r)
            for (int c : {0, 1, 78, 79})
                cellat(r, c)[0] = ' ';
        for (int c = 0; c < VID_COLS; ++c)
            cellat(24, c)[0] = ' ';
        // Scrolling up one line pushes the title bar off the top and frees row 24 for the command
        // line, which is then written there with the cursor behind it, ready for more typing.
        bios_scroll(1, 1, 0x07, 0, 0, 24, 79);
        int n = 0;
        while (n < RES_CMDLINE - 1 && k->cmdline[n] != HELP_END) {
            cellat(24, n)[0] = k->cmdline[n];
            ++n;
        }
        bios_setcursorpos(24, n);
    }
    k->kstate &= static_cast<uint8_t>(~(KS_NOCMD | KS_INDEX | KS_KEEP | KS_ARMED));
}

void keyloop() {
    KVars* k = kv();
    for (;;) {
        int scan = SC_ESC;
        // KS_KEEP is set by kelda_key while the pop-up is open. If it came before this point,
        // waiting for a key would hold up the closing; if it comes during the wait, the test below
        // turns whatever key was read into Esc.
        if (!(k->kstate & KS_KEEP))
            scan = bios_readkey() >> 8;
        if (k->kstate & KS_KEEP)
            scan = SC_ESC;
        // Any key first closes the page that is shown.
        if (k->page) {
            // The page must go before anything else is drawn, as its record holds the characters
            // it covers.
            kelda_page(k->page - 1);
            k->page = 0;
        }
        if (k->indexview) {
            if (indexkey(scan))
                continue;
            // Only Esc and F1 to F7 still act once the index view has closed. Any other key that
            // closes it, F8 and Del included, does nothing more.
            if (scan != SC_ESC && (scan < SC_F1 || scan > SC_F7))
                continue;
        }
        const int last = chunkcount(k->current) - 1;
        switch (scan) {
        case SC_ESC:
            return;
        case SC_RIGHT:
        case SC_SPACE: tochunk(k->chunk + 1); break;
        case SC_LEFT:
        case SC_BKSP: tochunk(k->chunk - 1); break;
        case SC_END: tochunk(last); break;
        case SC_HOME: showentry(); break;
        case SC_PGDN:
            k->current = static_cast<uint16_t>(k->current >= lastentry() ? firstentry() : k->current + 2);
            showentry();
            break;
        case SC_PGUP:
            k->current = static_cast<uint16_t>(k->current <= firstentry() ? lastentry() : k->current - 2);
            showentry();
            break;
        case SC_F8: indexon(); break;
        default:
            if (scan >= SC_F1 && scan <= SC_F7) {
                kelda_page(scan - SC_F1);
                k->page = static_cast<uint8_t>(scan - SC_F1 + 1);
            }
            break;
        }
    }
}

}  // namespace

// Stops at a space unless the next character is marked as one to type, and out needs room for max
// + 1 characters.
int kelda_name(unsigned entry, char* out, int max) {
    const uint8_t* s = syntaxof(entry);
    int n = 0;
    while (n < max && s[n] != HELP_END) {
        uint8_t c = s[n] & 0x7F;
        if (c == ' ' && !(s[n + 1] & 0x80))
            break;
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return n;
}

namespace {

// How the typed text compares with one entry's name: the characters that matched, and
// how it ended (the name, the typed text, or a character that differs).
struct Match {
    enum { DIFFERS, NAMEENDS, TYPEDENDS } end;
    int count;
    uint8_t c, t;   // the entry's and the typed character that differ
};

// Blanks in the typed text are skipped wherever they stand, so "di r" matches DIR just as "dir"
// does.
Match matchentry(unsigned e, const uint8_t* typed, int n) {
    const uint8_t* s = syntaxof(e);
    int i = 0, j = 0, count = 0;
    for (;;) {
        while (i < n && typed[i] == ' ')
            ++i;
        uint8_t c = s[j] & 0x7F;
        if (c == ' ' && (s[j + 1] & 0x80)) {
            ++j;   // a space before a marked character is inside the name (MODE COMn)
            continue;
        }
        // The name's end is tested before the typed text's: "dir" against DIR gives NAMEENDS, "di"
        // gives TYPEDENDS. Eight matching characters count as a whole name.
        if (s[j] == HELP_END || c == ' ' || count == 8)
            return {Match::NAMEENDS, count, 0, 0};
        if (i >= n)
            return {Match::TYPEDENDS, count, 0, 0};
        uint8_t t = fold(typed[i]);
        c = fold(c);
        if (t != c)
            return {Match::DIFFERS, count, c, t};
        ++count;
        ++i;
        ++j;
    }
}

}  // namespace

// Walks the index once and relies on its names being in ascending order. A blank line returns
// before, and a typed beginning of a name returns that entry with *exact left at 0.
unsigned kelda_lookup(const uint8_t* typed, int n, unsigned before, int* exact) {
    *exact = 0;
    bool any = false;
    for (int i = 0; i < n; ++i)
        any = any || typed[i] != ' ';
    int prev = -1;
    for (unsigned e = firstentry(); e <= lastentry(); e += 2) {
        Match m = matchentry(e, typed, n);
        if (m.end == Match::NAMEENDS) {
            // A longer name that goes on matching is the one meant (FILES, not FILE).
            if (e + 2 <= lastentry() && matchentry(e + 2, typed, n).count > m.count) {
                prev = m.count;
                continue;
            }
            *exact = 1;
            return e;
        }
        if (m.end == Match::TYPEDENDS)
            return any ? e : before;
        if (m.count < prev || (m.count == prev && m.c > m.t))
            return e - 2;
        prev = m.count;
    }
    return lastentry();
}

void kelda_page(int slot) {
    if (slot < 0 || slot >= PAGE_SLOTS)
        return;
    uint8_t* rec = res.ds + kv()->pagetab[slot];
    int row = rec[7], col = rec[8], rows = rec[9], width = rec[10];
    uint8_t* chars = rec + PAGE_HEAD;
    for (int y = 0; y < rows && row + y < VID_ROWS; ++y)
        for (int x = 0; x < width && col + x < VID_COLS; ++x) {
            uint8_t* c = cellat(row + y, col + x);
            uint8_t t = c[0];
            // Screen and record swap characters, so the record holds what lies beneath while the
            // page is shown. Both calls must find the same cells, so nothing may be drawn there in
            // between.
            c[0] = chars[y * width + x];
            chars[y * width + x] = t;
            c[1] ^= 0x77;
        }
    if (slot < 8)
        for (int i = 0; i < 6; ++i)
            cellat(24, 8 * slot + 2 + i)[1] ^= 0x80;
}

namespace {

// A DOS program's own line (DEBUG's "-" prompt, a program reading a line with DOS's
// line input) in place of the DOS prompt: the machine notes where the program's input
// began on the screen and whose it is. The program's entry is shown when the index has
// it (what the user types there is the program's command); otherwise what was typed
// since the line began is looked up as a command. False when no program's line is
// being read on the cursor's row.
bool programline(int row, int col) {
    KVars* k = kv();
    int lrow = 0, lcol = 0;
    char name[9];
    if (!dos_getlineinput(&lrow, &lcol, name) || lrow != row || lcol > col)
        return false;
    int n = static_cast<int>(std::strlen(name));
    int exact = 0;
    unsigned e = 0;
    if (n) {
        // The program's own entry: its whole name (DATEFIX is not DATE).
        e = kelda_lookup(reinterpret_cast<const uint8_t*>(name), n, k->current, &exact);
        char entry[16];
        // kelda_lookup reports DATE as exact for DATEFIX, since the name ends before the typed
        // text does. Comparing lengths, 4 against 7, rejects it.
        exact = exact && kelda_name(e, entry, 8) == n && strncasecmp(entry, name, 8) == 0;
    }
    if (!exact)
        e = kelda_lookup(k->cmdline + lcol, col - lcol, k->current, &exact);
    k->current = static_cast<uint16_t>(e);
    if (!exact)
        k->kstate |= KS_INDEX;
    return true;
}

}  // namespace

int kelda_capture() {
    KVars* k = kv();
    int mode = bios_getmode(nullptr, nullptr);
    if (mode != 2 && mode != 3 && mode != 7)
        return -1;
    k->vmode = static_cast<uint8_t>(mode);
    k->wattr = mode == 3 ? 0x03 : 0x07;
    k->hattr = mode == 3 ? 0x0B : 0x0F;
    k->battr = mode == 3 ? 0x30 : 0x70;
    int row, col;
    bios_getcursor(&row, &col, nullptr, nullptr);
    // Without a usable line the current entry is left alone, so the pop-up opens on the one
    // selected before.
    if (row > 24 || col > 79 || col == 0) {
        k->kstate |= KS_NOCMD;
        return 0;
    }
    k->crow = static_cast<uint8_t>(row);
    k->ccol = static_cast<uint8_t>(col);
    for (int i = 0; i < col; ++i)
        k->cmdline[i] = cellat(row, i)[0];
    k->cmdline[col] = HELP_END;
    const uint8_t* pat = res.ds + res.pattern;
    int plen = k->patlen;
    bool match = plen <= col;
    for (int i = 0; i < plen && match; ++i)
        match = pat[i] == 0 || pat[i] == k->cmdline[i];
    // A zero byte in the pattern stands for any character. With a pattern of 4 that fits
    // "C:\>dir", the 3 characters from column 4 are looked up.
    if (!match && programline(row, col))
        return 0;
    if (!match) {
        // Unless the line ends a path (a prompt such as C:\DOS\), open the index.
        int at = row * VID_COLS + plen - 1;
        uint8_t found = ' ';
        for (int n = 0; n < 82 && at >= 0 && found == ' '; ++n, --at)
            found = vram()[2 * at];
        if (found != '\\') {
            k->kstate |= KS_INDEX;
            return 0;
        }
    }
    // The cursor may stand before the pattern's end when the pattern did not fit; the typed text
    // then counts as empty.
    int typed = col > plen ? col - plen : 0;
    int exact;
    k->current = static_cast<uint16_t>(kelda_lookup(k->cmdline + plen, typed, k->current, &exact));
    if (!exact)
        k->kstate |= KS_INDEX;
    return 0;
}

int kelda_key(uint16_t key) {
    KVars* k = kv();
    int scan = key >> 8;
    // Keys pressed while the pop-up is open come through here too. They are passed on for keyloop
    // to read, and the flag keeps Enter from opening a second pop-up.
    if (k->kstate & KS_ARMED) {
        if (scan == SC_ESC && (bios_shiftflags() & KF_ALT))
            k->kstate |= KS_KEEP;
        return 0;
    }
    if (scan != SC_ENTER)
        return 0;
    k->kstate |= KS_ARMED;
    // The capture runs on a plain Enter as well, so current follows the commands as they are
    // entered: after DIR, Alt+Enter on an empty prompt starts from DIR.
    if (kelda_capture() != 0 || !(bios_shiftflags() & KF_ALT)) {
        k->kstate &= 0x80;
        return 0;
    }
    openpopup();
    // Keys queued before the pop-up was ready are dropped, so they don't act as its commands; the
    // second flush keeps leftovers from the program underneath.
    flushkeys();
    keyloop();
    endpopup();
    flushkeys();
    return 1;
}
