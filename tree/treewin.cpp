// The tree window: drawing the drive lines and the tree with its connectors and
// information texts, the pointer, the keys, opening and closing.
#include "tree/treewin.h"

#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dos/dos.h"
#include "palette/palette.h"
#include "screen/beep.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

namespace {

// The window is laid out in fixed columns: the drive kind from 0, the pointer at 10, the drive
// letter and colon at 11 and 12, connectors at 13 and 14, and the root's name from 15.
enum : unsigned char { C_HLINE = 196, C_VLINE = 179, C_TEE = 195, C_ELL = 192, C_PTR = 16, C_DLINE = 205 };
enum { NAMECOL = 15, PTRCOL = 10, LETTERCOL = 11 };
// Room after the deepest name for its text and the widest information text.
enum { TEXTROOM = 41 + 32 };

int vs = -1;                // the window's virtual screen
int vrows = 0, vcols = 0;   // its size
int vlisting = 0;           // placed beside the directory listing
// A tree of more lines than a virtual screen has rows (a signed 16-bit count) is held a
// band of BANDROWS lines at a time: the screen holds the lines from top on, and is
// drawn again around the pointer when the pointer leaves them.
enum { BANDROWS = 8192 };
int top = 0;                // the first of the window's lines in the screen
int band = 0;               // lines the screen holds
int lines = 0;              // the window's lines: the drive lines and the tree

int flagset(int f) { return (shellstate.screenflags & f) != 0; }

int primary() { return curpalette[PAL_PRIMARY]; }

// Virtual screen rows are shared by drives and tree: drive i sits on row i, and a node's line
// number counts down from the row of the shown drive.
int noderow(const TNODE* n) { return treeshown + n->line; }
// Each level moves three columns right: the root's name starts at 15, a node of depth 2 at 21.
int nodecol(const TNODE* n) { return 3 * n->depth + NAMECOL; }

// Text on line row of the window (nothing when the line is not in the band).
void put(int row, int col, int width, const char* text, int attr) {
    if (row >= top && row < top + band)
        Vputs(vs, row - top, col, width, text, attr);
}

void putch(int row, int col, int ch, int attr) {
    char s[2] = {static_cast<char>(ch), 0};
    put(row, col, 1, s, attr);
}

void drawall();

// The screen's cursor (and the view) to line row, the band moved there first when the
// line lies outside it: drawn again with row in its middle, the view kept where it
// stood on the tree.
void go(int row, int col) {
    if (row < top || row >= top + band) {
        int orow = 0, ocol = 0;
        Vorigin(vs, &orow, &ocol);
        int at = top + orow;
        top = row - band / 2;
        if (top > lines - band)
            top = lines - band;
        if (top < 0)
            top = 0;
        Vfill(vs, &ALLRECT, ' ', curpalette[PAL_PRIMARY]);
        drawall();
        int win = Vwindow(vs);
        Vpan(win, DIR_UP, orow);
        if (at - top > 0)
            Vpan(win, DIR_DOWN, at - top);
    }
    Vgoto(vs, row - top, col);
}

// The information text: "  (12 entries, 17K)" for the root, "  (3, 0K)" below it.
void infotext(const TNODE* n, char* out, size_t size) {
    out[0] = 0;
    if (n->entries == 0)
        return;
    // Bytes are rounded to the nearest K, so 511 bytes give 0K and 1536 give 2K.
    unsigned long long k = (n->bytes + 512) / 1024;
    std::snprintf(out, size, "  (%lu%s, %lluK)", static_cast<unsigned long>(n->entries),
                  n->parent ? "" : " entries", k);
}

int nodeattr(const TNODE* n) { return n == treecurnode ? treecurcolour : treecolour; }

// The name, and the pointer or the line before it.
void drawname(const TNODE* n, int pointer) {
    int row = noderow(n), col = nodecol(n);
    put(row, col, VKEEP, n->name, nodeattr(n));
    putch(row, col - 1, pointer ? C_PTR : C_HLINE, pointer ? treeptrcolour : treecolour);
}

void drawdrive(int i) {
    const DRIVEREC& d = treedrives[i];
    const char* kind = d.kind == 'F' ? "(Floppy)" : d.kind == 'V' ? "(Virtual)" : d.kind == 'H' ? "(Fixed)" : "";
    put(i, 0, PTRCOL, kind, primary());
    int here = treeondrive && treedriveline == i;
    putch(i, PTRCOL, here ? static_cast<int>(C_PTR) : ' ', here ? treeptrcolour : primary());
    char letter[3] = {d.letter, ':', 0};
    put(i, LETTERCOL, VKEEP, letter, d.letter == dosgetdrive() ? treecurcolour : treecolour);
}

// Goes to the last child on each level until a node has no children, which is the lowest line of
// the subtree.
TNODE* lastnode(TNODE* n) {
    for (;;) {
        TNODE* c = n->child;
        if (!c)
            return n;
        while (c->next)
            c = c->next;
        n = c;
    }
}

// The node before and after in line order.
TNODE* prevline(TNODE* n) {
    // The line above is the last one in the previous sibling's subtree, or the parent for a first
    // child. The root returns itself, so the selection stays there.
    if (n->prev)
        return lastnode(n->prev);
    return n->parent ? n->parent : n;
}

TNODE* nextline(TNODE* n) {
    if (n->child)
        return n->child;
    // Without children, the next line belongs to the nearest node on the way up, itself included,
    // that has a next sibling. The last line finds none and returns itself.
    for (TNODE* t = n; t; t = t->parent)
        if (t->next)
            return t->next;
    return n;
}

TNODE* root() { return treedrives[treeshown].root; }

// Make a window of at least rows x cols, placed for the listing shown or not.
int setupwindow(int rows, int cols) {
    int listing = flagset(SF_DIR);
    // An open window is reused only when it is large enough and its place still fits the listing
    // state. vrows and vcols hold the size it was made with, which may exceed the present request.
    if (vs >= 0 && (rows > vrows || cols > vcols || listing != vlisting)) {
        Vdispose(vs);
        vs = -1;
    }
    if (vs >= 0) {
        int win = Vwindow(vs);
        Wtop(win);
        Wframe(win, 3, curpalette[PAL_FRAME], nullptr);
        // Panning by the whole size takes the view back to the top left corner, from which
        // treeopen works out its own pan.
        Vpan(win, DIR_UP, vrows);
        Vpan(win, DIR_LEFT, vcols);
        Vfill(vs, &ALLRECT, ' ', primary());
        return 1;
    }
    RECT r = listing ? RECT{3, 27, 18, 78} : RECT{2, 1, 19, 78};
    const char title[] = {static_cast<char>(C_DLINE), static_cast<char>(C_DLINE), 'T', 'r', 'e', 'e',
                          ' ', 'V', 'i', 'e', 'w', 0};
    vs = Vnew(rows, cols, &r, title, primary());
    if (vs < 0) {
        TKmessage("Insufficient memory to build directory tree.");
        return 0;
    }
    Wframe(Vwindow(vs), 3, curpalette[PAL_FRAME], nullptr);
    Vcursor(vs, 0);
    vrows = rows;
    vcols = cols;
    vlisting = listing;
    return 1;
}

// The rectangle's bounds are inclusive: top 3 and bottom 18 make 16 rows.
void winsize(int* h, int* w) {
    RECT r{};
    Wrect(Vwindow(vs), &r, 0);
    *h = r.bottom - r.top + 1;
    *w = r.right - r.left + 1;
}

void drivemove(int line) {
    int old = treedriveline;
    treedriveline = line;
    drawdrive(old);
    drawdrive(line);
    go(line, PTRCOL);
}

// Leave the tree for the shown drive's line.
void todrivelines() {
    if (treesel)
        drawname(treesel, 0);
    treeondrive = 1;
    treedriveline = treeshown;
    drawdrive(treeshown);
    go(treeshown, PTRCOL);
}

void leavedrives(TNODE* n) {
    if (treeondrive) {
        // Cleared before the redraw, because drawdrive would otherwise draw the pointer on the
        // drive line again.
        treeondrive = 0;
        drawdrive(treedriveline);
    }
    treeselect(n);
}

void closewindow() {
    if (!flagset(SF_TREE))
        return;
    // The flag can still be set with no screen behind it, when setupwindow disposed of the old
    // window and could not make a new one.
    if (vs >= 0)
        Vdispose(vs);
    vs = -1;
    shellstate.screenflags &= static_cast<uint16_t>(~SF_TREE);
}

void changetonode() {
    if (flagset(SF_FILEOP)) {
        beep();
        return;
    }
    char path[FULLPATHLEN];
    std::snprintf(path, sizeof path, "%s", treepath());
    // Cleared first so that a set flag afterwards means a critical error occurred during the
    // change; the message below is then left out.
    critflag = 0;
    // The path starts with the drive letter and a colon; setcwd gets what follows them.
    if (setdrive(path[0]) && setcwd(path + 2)) {
        // Must be set before treeclose, which reads it to decide whether the listing is built
        // anew. Without a listing, one is opened here instead.
        treechanged = 1;
        treeclose();
        if (!flagset(SF_DIR))
            SCdirinit(shellstate.pattern[0] ? shellstate.pattern : "*.*");
        return;
    }
    if (!critflag)
        TKprintf("Invalid directory \"%s\"", path);
}

void changetodrive() {
    const DRIVEREC& d = treedrives[treedriveline];
    if (d.kind == 'N') {
        beep();
        return;
    }
    // During a file operation the drive's tree is only shown; the current drive stays as it is.
    if (flagset(SF_FILEOP)) {
        treeopen(d.letter);
        return;
    }
    critflag = 0;
    if (setdrive(d.letter)) {
        treeopen(d.letter);
        // Set after treeopen, which resets it to 0; the listing is then built anew when the tree
        // closes.
        treechanged = 1;
    } else if (!critflag) {
        TKmessage("Invalid drive");
    }
}

}  // namespace

int treewinshown() { return flagset(SF_TREE) && vs >= 0; }

int treevscreen() { return vs; }

void drawsubtree(TNODE* node) {
    int row = noderow(node), col = nodecol(node);
    char info[64];
    infotext(node, info, sizeof info);
    drawname(node, node == treesel && !treeondrive);
    int len = static_cast<int>(std::strlen(node->name));
    put(row, col + len, VKEEP, info, primary());
    int end = col + len + static_cast<int>(std::strlen(info)) - 1;
    node->endcol = static_cast<uint8_t>(end > 255 ? 255 : end);
    int prevrow = row;
    TNODE* last = nullptr;
    for (TNODE* c = node->child; c; c = c->next) {
        int crow = noderow(c);
        if (crow <= prevrow)
            syserr("drawsubtree row");
        int from = prevrow + 1 > top ? prevrow + 1 : top, to = crow < top + band ? crow : top + band;
        for (int r = from; r < to; r++)
            putch(r, col, C_VLINE, treecolour);
        putch(crow, col, C_TEE, treecolour);
        putch(crow, col + 1, C_HLINE, treecolour);
        putch(crow, col + 2, C_HLINE, treecolour);
        drawsubtree(c);
        prevrow = crow;
        last = c;
    }
    if (last)
        putch(noderow(last), col, C_ELL, treecolour);
}

namespace {

// The drive lines and the shown drive's tree, in the band.
void drawall() {
    for (int i = 0; i < treedrivecount; i++)
        drawdrive(i);
    putch(treeshown, 13, C_HLINE, treecolour);
    putch(treeshown, 14, C_HLINE, treecolour);
    drawsubtree(treedrives[treeshown].root);
}

}  // namespace

void treeselect(TNODE* node) {
    if (!node)
        return;
    if (treesel && treesel != node)
        drawname(treesel, 0);
    treesel = node;
    drawname(node, 1);
    int h = 0, w = 0;
    winsize(&h, &w);
    int row = noderow(node);
    if (!node->parent)
        go(row, 0);   // the root, on its drive's line
    else if (node->endcol < w)
        go(row, 0);
    else {
        go(row, node->endcol);
        go(row, nodecol(node));
    }
}

void treeopen(int letter) {
    if (!treeinit())
        return;
    // A listing opened while the tree is shown closes the tree without opening the
    // listing again.
    dirtreeclose = closewindow;
    treechanged = 0;
    treeondrive = 0;
    treeshown = drivenum(letter);
    treesel = nullptr;
    treeopendrive = dosgetdrive();
    if (!treescan()) {
        treeclose();
        return;
    }
    const DRIVEREC& d = treedrives[treeshown];
    lines = treeshown + d.count;
    if (lines < treedrivecount)
        lines = treedrivecount;
    band = lines <= VMAXROWS ? lines : BANDROWS;
    top = 0;
    if (!setupwindow(band, 3 * d.maxdepth + TEXTROOM)) {
        treeclose();
        return;
    }
    shellstate.screenflags |= SF_TREE;
    if (flagset(SF_DIR) && SCdircursor() >= 0)
        SCdirmove(SCdircursor());
    int current = d.letter == dosgetdrive();
    treecurnode = nullptr;
    if (current) {
        treecurnode = treelookup(d.root, dosgetcwd(d.letter), nullptr);
        if (!treecurnode)
            treecurnode = d.root;
    }
    TNODE* sel = current ? treecurnode : d.root;
    int row = noderow(sel);
    if (row >= band)
        top = row - band / 2 > lines - band ? lines - band : row - band / 2;
    drawall();
    int h = 0, w = 0;
    winsize(&h, &w);
    if (row - top >= h)
        Vpan(Vwindow(vs), DIR_DOWN, row - top - h / 2);
    treeselect(sel);
}

void treeredraw() {
    int cur = dosgetdrive();
    // A drive change since the tree was opened switches to the new drive; otherwise the shown
    // drive stays, even if it is not the current one.
    if (cur != treeopendrive)
        treeopen(cur);
    else
        treeopen(treedrives ? treedrives[treeshown].letter : cur);
}

void treeclose() {
    // Read before closewindow clears the flag, so that the listing is touched only if a tree was
    // really shown.
    int was = flagset(SF_TREE);
    closewindow();
    if (was && flagset(SF_DIR)) {
        if (treechanged)
            SCdirinit(shellstate.pattern[0] ? shellstate.pattern : "*.*");
        else if (SCdircursor() >= 0)
            SCdirmove(SCdircursor());
    }
}

void treekey(int key) {
    if (!treewinshown())
        return;
    // Keys have two meanings: on the drive lines they move between drives without changing the
    // tree shown, in the tree they move the selection.
    if (treeondrive) {
        switch (key) {
        case K_UP:
            if (treedriveline > 0)
                drivemove(treedriveline - 1);
            return;
        case K_DOWN:
            if (treedriveline < treedrivecount - 1)
                drivemove(treedriveline + 1);
            return;
        case K_LEFT:
            return;
        case K_RIGHT:
            if (treedrives[treedriveline].kind == 'N')
                beep();
            else if (treedriveline == treeshown)
                leavedrives(treesel ? treesel : root());
            else
                treeopen(treedrives[treedriveline].letter);
            return;
        case K_HOME:
            leavedrives(root());
            return;
        case K_END:
            leavedrives(lastnode(root()));
            return;
        case K_PPLUS:
            changetodrive();
            return;
        default:
            beep();
            return;
        }
    }
    TNODE* n = treesel ? treesel : root();
    switch (key) {
    case K_UP:
        treeselect(prevline(n));
        return;
    case K_DOWN:
    case K_RIGHT:
        treeselect(nextline(n));
        return;
    case K_LEFT:
        // The root has no line before it in the tree, so left leads from there to the drive lines.
        if (!n->parent)
            todrivelines();
        else
            treeselect(prevline(n));
        return;
    case K_PMINUS:
        if (!n->parent)
            todrivelines();
        else
            treeselect(n->parent);
        return;
    case K_HOME:
        treeselect(root());
        return;
    case K_END:
        treeselect(lastnode(root()));
        return;
    case K_PPLUS:
        changetonode();
        return;
    default:
        beep();
        return;
    }
}
