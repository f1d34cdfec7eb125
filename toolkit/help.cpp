// Context help: the help window, topic look-up in HELP.VNT and its tag table.
#include "toolkit/help.h"

#include "dos/alloc.h"
#include "dos/dos.h"
#include "screen/colors.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "screen/beep.h"
#include "dos/pathopen.h"
#include "toolkit/menu.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

const char* helppath = nullptr;

namespace {

const char HELPNAME[] = "HELP.VNT";

// ---------------------------------------------------------------------------
// The help file: read as text, line by line, with positions that can be sought, so
// the stream is binary and the text rules are kept here: carriage returns are dropped
// and Ctrl-Z ends the file, as DOS text streams do.

FILE* hf = nullptr;
int hfeof = 0;
int hfcritical = 0;   // the last open failed on a critical error (already reported)

// The one place that opens the help file by name: the full path handed over by the
// shell, or the plain name looked for in the current directory and along PATH. Both go
// through the DOS layer, which asks RETRY or CANCEL on a critical error; a cancelled one
// has told the user already.
FILE* hfopen(const char* name) {
    FILE* f = name != HELPNAME ? dosfopen(name, "rb") : pathopen(name, "rb");
    hfcritical = !f && critflag != 0;
    return f;
}

int hgetc() {
    if (hfeof || !hf) return -1;
    int c = fgetc(hf);
    if (c == EOF || c == 0x1A) {
        hfeof = 1;
        return -1;
    }
    return c;
}

long htell() { return hf ? ftell(hf) : 0; }

int hseekpos(long pos) {
    if (!hf || pos < 0 || fseek(hf, pos, SEEK_SET) != 0) return -1;
    hfeof = 0;
    return 0;
}

void hrewind() { hseekpos(0); }

// One line without its newline, at most HLINELEN - 2 characters; the rest of a longer
// line is passed over. 0 at the end of the file.
int hgets(char* line) {
    int n = 0, c = 0, any = 0;
    while ((c = hgetc()) >= 0) {
        any = 1;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (c == 0) c = ' ';
        if (n < HLINELEN - 2) line[n++] = (char)c;
    }
    line[n] = 0;
    return any;
}

int hopen() {
    if (hf) return 1;
    const char* name = (helppath && *helppath) ? helppath : HELPNAME;
    hf = hfopen(name);
    hfeof = 0;
    return hf != nullptr;
}

void hclose() {
    if (hf) fclose(hf);
    hf = nullptr;
}

// ---------------------------------------------------------------------------
// Tags, the history and the shown topic.

HELPTAG* tags = nullptr;
int ntags = 0;
int captags = 0;
int curtag = -1;

char history[HHISTORY][HTAGLEN + 1];
int nhistory = 0;

HELPTOC toc[HMAXTOC];
int ntoc = 0;
int toclongest = 0;
int toccol = 0;
int tochl = 0;

// A look-up (finding a topic and showing it) that ran out of memory for the tag table
// or a contents title: its message has been shown and the look-up reads no further.
int lookupfull = 0;
int tocwarned = 0;   // the shown topic has had its "too many contents items" message

int helpvs = -1;
int legendvs = -1;
char nexttag[HTAGLEN + 1];   // tag of the topic that follows the shown one
int menushown = 0;           // a menu command is shown for the topic
int menuseen = 0;            // some topic since help opened showed one

int colour(int usage) { return curpalette ? curpalette[usage] : 7; }
int inverse(int a) { return (((a & 0x0F) << 4) | (a >> 4)) & 0x7F; }

int slen(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

void tagcopy(char* dst, const char* src) {
    int i = 0;
    for (; i < HTAGLEN && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
}

int tagequal(const char* a, const char* b) {
    for (int i = 0; i < HTAGLEN; i++) {
        if (a[i] != b[i]) return 0;
        if (!a[i]) return 1;
    }
    return 1;
}

int findtag(const char* tag) {
    for (int i = 0; i < ntags; i++)
        if (tagequal(tags[i].tag, tag)) return i;
    return -1;
}

void push(const char* tag) {
    if (tagequal(tag, "top")) nhistory = 0;
    if (nhistory == HHISTORY) {
        for (int i = 1; i < HHISTORY; i++) tagcopy(history[i - 1], history[i]);
        nhistory--;
    }
    tagcopy(history[nhistory++], tag);
}

void freetoc() {
    for (int i = 0; i < ntoc; i++) dfree(toc[i].title);
    ntoc = 0;
    toclongest = 0;
    tochl = 0;
}

void drawtoc(int i, int lit) {
    if (i < 0 || i >= ntoc) return;
    int attr = colour(PAL_HELP);
    Vputs(helpvs, toc[i].row, toccol, toclongest, toc[i].title, lit ? inverse(attr) : attr);
}

// Add a contents item from a ")tag title" line shown at row. Items past the 21st are
// skipped, with one message for the topic.
void addtoc(const char* line, int row) {
    if (ntoc == HMAXTOC) {
        if (!tocwarned) TKmessage("Too many help TOC items.");
        tocwarned = 1;
        return;
    }
    if (row >= HROWS) return;   // below the window: it could never be seen
    const char* p = line + 1;
    char tag[HTAGLEN + 1];
    int n = 0;
    while (*p && *p != ' ' && *p != '\t') {
        if (n < HTAGLEN) tag[n++] = *p;
        p++;
    }
    tag[n] = 0;
    while (*p == ' ' || *p == '\t') p++;
    int len = slen(p);
    char* title = (char*)dmalloc((unsigned)len + 1);
    if (!title) {
        if (!lookupfull) TKmessage("Insufficient memory for help.");
        lookupfull = 1;
        return;
    }
    for (int i = 0; i <= len; i++) title[i] = p[i];
    HELPTOC* t = &toc[ntoc++];
    tagcopy(t->tag, tag);
    t->title = title;
    t->row = (int16_t)row;
    if (len > toclongest) toclongest = len;
}

// Show a text line: tabs expanded to stops of 4, leading blanks give the column.
void showtext(int row, const char* text, int attr) {
    if (row >= HROWS) return;
    char buf[HCOLS + 1];
    int n = 0, col = 0;
    for (const char* p = text; *p && col < HCOLS; p++) {
        if (*p == '\t') {
            int stop = (col / 4 + 1) * 4;
            while (col < stop && col < HCOLS) buf[col++] = ' ';
        } else {
            buf[col++] = *p;
        }
    }
    buf[col] = 0;
    while (buf[n] == ' ') n++;
    if (buf[n]) Vputs(helpvs, row, n, VKEEP, buf + n, attr);
}

int isrule(const char* line, char c) {
    if (line[0] != c) return 0;
    for (const char* p = line + 1; *p; p++)
        if (*p != ' ' && *p != '\t') return 0;
    return 1;
}

// The tag of an @ line, trailing blanks cut off.
void linetag(const char* line, char* tag) {
    int n = 0;
    for (const char* p = line + 1; *p && *p != ' ' && *p != '\t' && n < HTAGLEN; p++) tag[n++] = *p;
    tag[n] = 0;
}

// The @ line just read and the @ lines right after it name one topic: record them all
// with the position of the topic's text, and leave the file there. 1 if one of them is
// `sought`; the first tag of the run goes to `first`.
int tagrun(const char* line, const char* sought, char* first) {
    enum { RUNMAX = 16 };
    char run[RUNMAX][HTAGLEN + 1];
    int n = 0, match = 0;
    char buf[HLINELEN];
    const char* l = line;
    long pos;
    first[0] = 0;
    for (;;) {
        char t[HTAGLEN + 1];
        linetag(l, t);
        if (t[0]) {
            if (!first[0]) tagcopy(first, t);
            if (sought && tagequal(t, sought)) match = 1;
            if (n < RUNMAX) tagcopy(run[n++], t);
        }
        pos = htell();
        if (!hgets(buf)) break;
        if (buf[0] != '@') {
            hseekpos(pos);
            break;
        }
        l = buf;
    }
    for (int i = 0; i < n && !lookupfull; i++) storetag(run[i], pos);
    return match;
}

// Show the topic at the file position (found = hseek's result). 1 if a row was shown.
int showtopic(int found) {
    if (menushown) {
        Munfake();
        menushown = 0;
    }
    int win = Vwindow(helpvs);
    Wtop(win);
    Wtop(Vwindow(legendvs));
    Vfill(helpvs, &ALLRECT, ' ', colour(PAL_HELP));
    freetoc();
    tocwarned = 0;
    nexttag[0] = 0;
    if (!found) {
        Vputs(helpvs, 8, 14, VKEEP, "No help is available for the topic you requested.", colour(PAL_HELP));
        return 0;
    }
    char line[HLINELEN];
    char menusel[3] = {0, 0, 0};
    int row = 0;
    int attr = colour(PAL_HELP);
    while (hgets(line)) {
        switch (line[0]) {
        case '@': {
            char first[HTAGLEN + 1];
            tagrun(line, nullptr, first);
            if (row > 0) {
                tagcopy(nexttag, first);
                goto done;
            }
            break;
        }
        case ')':
            addtoc(line, row);
            row++;
            break;
        case ']':
            menusel[0] = line[1];
            menusel[1] = line[1] ? line[2] : 0;
            break;
        case '}':
            showtext(row, line + 1, palnum == 0 ? 0x01 : attr);
            row++;
            break;
        default:
            if (isrule(line, '-') || isrule(line, '=')) {
                if (row < HROWS) {
                    RECT r = {(int16_t)row, 0, (int16_t)row, 78};
                    Vfill(helpvs, &r, line[0] == '-' ? 0xC4 : 0xCD, attr);
                }
            } else {
                showtext(row, line, attr);
            }
            row++;
            break;
        }
    }
done:
    if (ntoc) {
        toccol = (80 - toclongest) / 2;
        if (toccol < 0) toccol = 0;
        for (int i = 0; i < ntoc; i++) drawtoc(i, 0);
        tochl = 0;
        drawtoc(0, 1);
    }
    if (menusel[0] && Mbarvs() >= 0) {
        Mfake(menusel);
        menushown = 1;
        menuseen = 1;
    }
    return row > 0;
}

void legend() {
    int key = hintattr;
    int text = colour(PAL_BACKGROUND);
    Vfill(legendvs, &ALLRECT, ' ', text);
    Vputs(legendvs, 0, 0, VKEEP, "\x18\x19", key);
    Vputs(legendvs, 0, 2, VKEEP, ": move highlight", text);
    Vputs(legendvs, 0, 31, VKEEP, "Enter", key);
    Vputs(legendvs, 0, 36, VKEEP, ": choose topic", text);
    Vputs(legendvs, 1, 0, VKEEP, "Esc", key);
    Vputs(legendvs, 1, 3, VKEEP, ": exit help", text);
    Vputs(legendvs, 1, 22, VKEEP, "PgUp", key);
    Vputs(legendvs, 1, 26, VKEEP, "/", text);
    Vputs(legendvs, 1, 27, VKEEP, "PgDn", key);
    Vputs(legendvs, 1, 31, VKEEP, ": prev/next screen", text);
    Vputs(legendvs, 1, 57, VKEEP, "Home", key);
    Vputs(legendvs, 1, 61, VKEEP, ": Table of Contents", text);
}

void closewindows() {
    Vdispose(helpvs);
    Vdispose(legendvs);
    helpvs = -1;
    legendvs = -1;
}

}  // namespace

void storetag(const char* tag, long pos) {
    if (!tag || !*tag) syserr("storetag");
    if (findtag(tag) >= 0) return;
    if (ntags == captags) {
        unsigned size = (unsigned)((captags + HTAGGROW) * sizeof(HELPTAG));
        HELPTAG* t = (HELPTAG*)(tags ? drealloc(tags, size) : dmalloc(size));
        if (!t) {
            if (!lookupfull) TKmessage("Insufficient memory for help.");
            lookupfull = 1;
            return;
        }
        tags = t;
        captags += HTAGGROW;
    }
    tagcopy(tags[ntags].tag, tag);
    tags[ntags].pos = (int32_t)pos;
    ntags++;
}

int hseek(const char* tag) {
    if (!tag) syserr("hseek - NULL tag");
    lookupfull = 0;
    push(tag);
    if (!hopen()) return 0;
    int i = findtag(tag);
    if (i >= 0) {
        curtag = i;
        if (hseekpos(tags[i].pos) != 0) {
            TKmessage("Can't find position in help file.");
            hrewind();
            return 0;
        }
        return 1;
    }
    char line[HLINELEN];
    int blink = 0;
    while (hgets(line)) {
        if (line[0] != '@') continue;
        TKstatus((blink ^= 1) ? "Reading help file ..." : " ");
        char first[HTAGLEN + 1];
        if (tagrun(line, tag, first)) {
            curtag = findtag(tag);
            TKstatus("");
            return 1;
        }
        if (lookupfull) break;
    }
    TKstatus("");
    return 0;
}

void TKhelp(const char* tag) {
    if (!tag) return;
    if (!*tag) tag = "top";
    if (!hopen()) {
        if (!hfcritical)
            TKprintf("Can't find help file \"%s\".", (helppath && *helppath) ? helppath : HELPNAME);
        return;
    }
    Dcurtain(' ', colour(PAL_BACKGROUND));
    RECT lr = {23, 0, 24, 79};
    legendvs = Vnew(2, 80, &lr, nullptr, colour(PAL_BACKGROUND));
    RECT hr = {2, 1, 22, 78};
    helpvs = Vnew(HROWS, HCOLS, &hr, "Help", colour(PAL_HELP));
    if (legendvs < 0 || helpvs < 0) {
        if (legendvs < 0) legendvs = -1;
        if (helpvs < 0) helpvs = -1;
        closewindows();
        TKmessage("Insufficient memory for help.");
        Dreveal();
        hclose();
        return;
    }
    Wframe(Vwindow(helpvs), 3, colour(PAL_HELP), "Help");
    legend();
    nhistory = 0;
    menushown = 0;
    menuseen = 0;
    showtopic(hseek(tag));
    for (;;) {
        Kflush();
        Dflush();
        int key = Kget();
        if (key == K_ESC || key == ' ') break;
        if (key == K_ENTER) {
            if (!ntoc) break;
            char t[HTAGLEN + 1];
            tagcopy(t, toc[tochl].tag);
            showtopic(hseek(t));
        } else if (key == K_UP || key == K_DOWN) {
            if (!ntoc) {
                beep();
                continue;
            }
            drawtoc(tochl, 0);
            tochl = key == K_UP ? (tochl == 0 ? ntoc - 1 : tochl - 1) : (tochl == ntoc - 1 ? 0 : tochl + 1);
            drawtoc(tochl, 1);
        } else if (key == K_HOME) {
            showtopic(hseek("top"));
        } else if (key == K_PGDN) {
            if (nexttag[0]) {
                char t[HTAGLEN + 1];
                tagcopy(t, nexttag);
                push(t);
                lookupfull = 0;
                showtopic(1);
            } else {
                showtopic(hseek("top"));
            }
        } else if (key == K_PGUP) {
            if (nhistory < 2) {
                showtopic(hseek("top"));
            } else {
                char t[HTAGLEN + 1];
                tagcopy(t, history[nhistory - 2]);
                nhistory -= 2;
                showtopic(hseek(t));
            }
        } else {
            beep();
        }
    }
    if (menushown) Munfake();
    menushown = 0;
    Dreveal();
    closewindows();
    // The bar is drawn after the saved screen is back, so that a title lit before help
    // does not stay lit once help has closed the menus (whichever topic showed a menu
    // command).
    if (menuseen) Mbar();
    freetoc();
    hclose();
}

int helptagcount() { return ntags; }
const HELPTAG* helptag(int i) { return (i >= 0 && i < ntags) ? &tags[i] : nullptr; }

void helpreset() {
    hclose();
    if (tags) dfree(tags);
    tags = nullptr;
    ntags = captags = 0;
    curtag = -1;
    nhistory = 0;
}
