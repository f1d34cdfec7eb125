// The directory tree model: the drive table, scanning a drive into a tree of nodes,
// sorting, numbering, finding a path, keeping the tree up to date after the shell made
// or removed a directory, and the progress window of the scan.
#include "tree/tree.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dir/dir.h"
#include "dos/alloc.h"
#include "dos/dos.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "toolkit/message.h"
#include "dos/syserr.h"
#include "tree/treewin.h"

// Builds and maintains an in-memory directory tree per drive, which the tree window draws from.
// treeinit makes the drive table and has to succeed before treescan, which indexes that table
// without testing it. treescan moves DOS to the root of the shown drive and lets treedir recurse
// through relative directory changes, then numbers the finished tree and puts the old directory
// and drive back. treeupdate later patches a scanned tree in place and renumbers it. The scan
// functions share the node budget, the path length and the progress window through file-level
// variables.
DRIVEREC* treedrives = nullptr;
int treedrivecount = 0;
int treeshown = 0;
TNODE* treesel = nullptr;
int treeondrive = 0;
int treedriveline = 0;
TNODE* treecurnode = nullptr;
int treechanged = 0;
int treeopendrive = 0;
int treecolour = 0x0F, treecurcolour = 0x70, treeptrcolour = 0x8F;

namespace {

const char* const NOMEM = "Insufficient memory to build directory tree.";

// The DOS find data, and the longest current directory DOS keeps.
static_assert(FINDBUFLEN == sizeof(DOSDTA), "a find buffer holds DOS's find data");
enum { FB_ATTR = offsetof(DOSDTA, attr), FB_SIZE = offsetof(DOSDTA, size), FB_NAME = offsetof(DOSDTA, name) };
enum { CWDMAX = 63 };

// Set by treeinit even if the drive table then cannot be built; treeupdate does nothing before
// that.
int initialised = 0;
// It is -1 while no window is open, and every progress operation except 'I' then does nothing.
int progress = -1;          // the progress window's virtual screen
int nodesleft = 0;          // nodes the tree may still take during a scan
// Kept by arithmetic as treedir goes down and up, so the depth test needs no DOS call.
int pathlen = 0;            // length of the DOS current directory during a scan

// Assembles the value low byte first, so the bytes 00 10 00 00 give 4096. Reading through unsigned
// char prevents sign extension, and the cast on the top byte keeps the shift by 24 out of the sign
// bit of an int.
uint32_t get32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

// Frees the node, its later siblings and everything below them. The next link is read before the
// node goes, and only children recurse, so a long sibling list costs no stack.
void freenodes(TNODE* n) {
    while (n) {
        TNODE* next = n->next;
        freenodes(n->child);
        dfree(n);
        n = next;
    }
}

void discard(DRIVEREC* d) {
    freenodes(d->root);
    d->root = nullptr;
    d->count = 0;
    d->maxdepth = 0;
}

int ceiling = 0;   // treeceiling's, 0 for none

// The most nodes a drive's tree may hold, its lines below the drive's own row.
int nodelimit(int index) {
    return (ceiling > 0 ? ceiling : TREEMAX) - index;
}

void renumber(DRIVEREC* d) {
    // treenumber only counts upward from the values it finds, so both totals must start from zero.
    d->count = 0;
    d->maxdepth = 0;
    if (d->root)
        treenumber(d, d->root, 0);
}

// Merge two name-ordered sibling lists (only next links).
TNODE* merge(TNODE* a, TNODE* b) {
    TNODE head{};
    TNODE* t = &head;
    while (a && b) {
        // Taking from a on equal names keeps equal entries in their earlier order.
        if (std::strcmp(a->name, b->name) <= 0) {
            t->next = a;
            a = a->next;
        } else {
            t->next = b;
            b = b->next;
        }
        t = t->next;
    }
    t->next = a ? a : b;
    return head.next;
}

TNODE* sortnext(TNODE* list, int n) {
    if (n <= 1) {
        // Cutting the link here ends each one-node list; merge relies on a null next to know where
        // a list stops.
        if (list)
            list->next = nullptr;
        return list;
    }
    // The middle must be found before the first half is sorted, because sorting rewrites the next
    // links that lead to it. With n = 5 the halves hold 2 and 3 nodes.
    TNODE* mid = list;
    for (int i = 0; i < n / 2; i++)
        mid = mid->next;
    TNODE* a = sortnext(list, n / 2);
    TNODE* b = sortnext(mid, n - n / 2);
    return merge(a, b);
}

int progressrow(int row, const char* label, const char* text) {
    if (progress < 0)
        return 0;
    Vputs(progress, row, 1, VKEEP, label, curpalette[PAL_INFO]);
    Vputs(progress, row, 12, 12, text, curpalette[PAL_INFO]);
    return 1;
}

}  // namespace

int treeinit() {
    initialised = 1;
    // The colours are set before the early return below, so a repeated call picks up a changed
    // palette while keeping the table and its trees.
    treecolour = brightattr;
    // Swaps foreground and background and drops the intensity bit: 0x1F becomes 0x70 | 0x01 =
    // 0x71.
    treecurcolour = ((treecolour << 4) & 0x70) | ((treecolour >> 4) & 0x07);
    treeptrcolour = (palnum == PAL_GREY ? treecolour : curpalette[PAL_HIGHLIGHT]) | 0x80;
    if (treedrives)
        return 1;
    int last = doslastdrive();
    // A last drive of 'E' gives 5 records, A to E; the result is held between 1 and 26.
    int n = last - 'A' + 1;
    if (n < 1)
        n = 1;
    if (n > 26)
        n = 26;
    treedrives = static_cast<DRIVEREC*>(dmalloc(static_cast<unsigned>(n * sizeof(DRIVEREC))));
    if (!treedrives) {
        TKmessage(NOMEM);
        return 0;
    }
    treedrivecount = n;
    for (int i = 0; i < n; i++) {
        treedrives[i].root = nullptr;
        treedrives[i].letter = static_cast<char>('A' + i);
        treedrives[i].kind = 'N';
        treedrives[i].count = 0;
        treedrives[i].maxdepth = 0;
    }
    for (int i = 0; i < n; i++) {
        critflag = 0;
        treedrives[i].kind = static_cast<char>(drivetype('A' + i));
        if (critflag) {
            // The table is built again on the next use.
            dfree(treedrives);
            treedrives = nullptr;
            treedrivecount = 0;
            return 0;
        }
    }
    return 1;
}

int drivenum(int letter) {
    // Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43), index 2.
    // Anything outside the table ends the program, so callers need not test the result.
    int i = (letter & ~0x20) - 'A';
    if (!treedrives || i < 0 || i >= treedrivecount)
        syserr("drivenum");
    return i;
}

TNODE* treenode(const char* name) {
    TNODE* n = static_cast<TNODE*>(dmalloc(sizeof(TNODE)));
    if (!n) {
        TKmessage(NOMEM);
        return nullptr;
    }
    std::memset(n, 0, sizeof *n);
    std::memcpy(n->name, name, strnlen(name, sizeof n->name - 1));
    return n;
}

TNODE* treesort(TNODE* first) {
    // A merge sort of the links: the children have no children of their own yet, and
    // a drive's directory of thousands of subdirectories is sorted in n log n.
    int n = 0;
    for (TNODE* t = first; t; t = t->next)
        n++;
    if (n < 2)
        return first;
    TNODE* parent = first->parent;
    TNODE* sorted = sortnext(first, n);
    // The merge sort keeps only the next links, so the prev links are rebuilt in one pass over the
    // sorted list.
    TNODE* prev = nullptr;
    for (TNODE* t = sorted; t; t = t->next) {
        t->prev = prev;
        prev = t;
    }
    // The parent may still point to the node that used to be first, which would hide the nodes now
    // sorted ahead of it.
    if (parent && parent->child == first)
        parent->child = sorted;
    return sorted;
}

void treenumber(DRIVEREC* d, TNODE* node, int depth) {
    // Siblings in a loop, children by recursion: the depth of the recursion is the
    // depth of the tree.
    for (; node; node = node->next) {
        node->line = d->count;
        d->count++;
        node->depth = static_cast<uint8_t>(depth);
        if (d->maxdepth < depth)
            d->maxdepth = static_cast<int16_t>(depth);
        treenumber(d, node->child, depth + 1);
    }
}

namespace {

// Back up from the subdirectory c to the directory above it; 0 after a message.
int treeparent(const TNODE* c) {
    critflag = 0;
    if (doschdir("..") != 0) {
        if (!critflag)
            TKprintf("Can't change to parent of \"%s\"", c->name);
        return 0;
    }
    return 1;
}

}  // namespace

int treedir(TNODE* node, TNODE** children) {
    treeprogress('D', node->name);
    *children = nullptr;
    TNODE* tail = nullptr;
    char fb[FINDBUFLEN];
    for (int first = 1;; first = 0) {
        if (treecancelled()) {
            treeprogress('E', nullptr);
            return 0;
        }
        int r = dirnext("*.*", fb, nullptr, first, 0, 1, DIRFIND_SIZES);
        if (r == 2)
            return 0;
        if (r == 1)
            break;
        const char* name = fb + FB_NAME;
        if (node->entries < UINT32_MAX)
            node->entries++;
        node->bytes += get32(fb + FB_SIZE);
        if (!(fb[FB_ATTR] & DOSATTR_DIR) || name[0] == '.') {
            treeprogress('F', name);
            continue;
        }
        if (nodesleft <= 0) {
            TKmessage(NOMEM);
            return 0;
        }
        TNODE* n = treenode(name);
        if (!n)
            return 0;
        nodesleft--;
        n->parent = node;
        n->prev = tail;
        if (tail)
            tail->next = n;
        else
            *children = n;
        tail = n;
    }
    *children = treesort(*children);
    int here = pathlen;
    // From one subdirectory the walk goes straight on to the next ("..\NEXT"), and back
    // up to this directory after the last one.
    TNODE* left = nullptr;   // the subdirectory the walk is still in
    for (TNODE* c = *children; c; c = c->next) {
        int len = here + 1 + static_cast<int>(std::strlen(c->name));
        // DOS keeps a current directory of at most 63 characters: a directory deeper
        // than that cannot be entered, and stays a leaf of the tree.
        if (len > CWDMAX)
            continue;
        critflag = 0;
        int r;
        if (left) {
            char next[16] = "..\\";
            std::memcpy(next + 3, c->name, strnlen(c->name, sizeof c->name - 1));
            r = doschdir(next);
            if (r == DOSCANCELLED || (r != 0 && critflag))
                return 0;
            if (r != 0) {
                // Step by step, so that the message names the step that failed.
                if (!treeparent(left))
                    return 0;
                critflag = 0;
                r = doschdir(c->name);
            }
            left = nullptr;
        } else {
            r = doschdir(c->name);
        }
        if (r == DOSCANCELLED)
            return 0;
        if (r != 0) {
            if (!critflag)
                TKprintf("Invalid directory \"%s\"", c->name);
            return 0;
        }
        pathlen = len;
        int ok = treedir(c, &c->child);
        pathlen = here;
        if (!ok) {
            treeparent(c);
            return 0;
        }
        left = c;
    }
    return !left || treeparent(left);
}

int treescan() {
    DRIVEREC* d = &treedrives[treeshown];
    if (d->root) {
        if (d->kind != 'F')
            return 1;
        discard(d);
    }
    treeprogress('I', nullptr);
    int olddrive = dosgetdrive();
    critflag = 0;
    dossetdrive(d->letter);
    char olddir[FULLPATHLEN];
    std::snprintf(olddir, sizeof olddir, "%s", dosgetcwd(d->letter));
    if (critflag || dosgetdrive() != d->letter || olddir[0] != '\\') {
        dossetdrive(olddrive);
        treeprogress('E', nullptr);
        return 0;
    }
    int ok = 0;
    if (doschdir("\\") == 0 && (d->root = treenode("\\")) != nullptr) {
        nodesleft = nodelimit(treeshown) - 1;
        pathlen = 0;
        treewalkbegin();
        // The walk reads each folder once: a folder it has looked at is not looked at
        // again on the way back up to it.
        dos_holdfolders(true);
        ok = treedir(d->root, &d->root->child);
        dos_holdfolders(false);
        if (ok)
            renumber(d);
        else
            discard(d);
    }
    doschdir(olddir);
    dossetdrive(olddrive);
    treeprogress('E', nullptr);
    return ok;
}

// Compares names exactly, case included. A path of "\" alone has no components, so the starting
// node itself is returned.
TNODE* treelookup(TNODE* n, const char* path, char* missing) {
    char copy[FULLPATHLEN];
    // strtok_r writes into the string it splits, so it works on a copy.
    std::snprintf(copy, sizeof copy, "%s", path);
    char* save = nullptr;
    for (char* part = strtok_r(copy, "\\", &save); n && part; part = strtok_r(nullptr, "\\", &save)) {
        TNODE* c = n->child;
        while (c && std::strcmp(c->name, part) != 0)
            c = c->next;
        if (!c && missing)
            std::snprintf(missing, 13, "%s", part);
        // A missing component makes n null, which ends the loop with that first failing name in
        // missing.
        n = c;
    }
    return n;
}

// An unscanned drive gives null without a message; a letter outside the table ends the program in
// drivenum.
TNODE* treefind(int letter, const char* path) {
    TNODE* root = treedrives[drivenum(letter)].root;
    if (!root)
        return nullptr;
    char missing[13] = "";
    TNODE* n = treelookup(root, path, missing);
    if (!n)
        TKprintf("Can't find directory \"%s\" in tree.", missing);
    return n;
}

const char* treepath() {
    // The next call overwrites this buffer, so a caller that needs the path for longer must copy
    // it.
    static char buf[FULLPATHLEN];
    buf[0] = 0;
    if (!treedrives)
        return buf;
    if (treeondrive) {
        const DRIVEREC& d = treedrives[treedriveline];
        if (d.kind != 'N')
            std::snprintf(buf, sizeof buf, "%c:", d.letter);
        return buf;
    }
    const DRIVEREC& d = treedrives[treeshown];
    TNODE* n = treesel ? treesel : d.root;
    if (!n || !n->parent) {
        std::snprintf(buf, sizeof buf, "%c:\\", d.letter);
        return buf;
    }
    // Build from the node up, at the end of the buffer.
    char tmp[FULLPATHLEN];
    // Parent links lead upward, so the last component is written first: for NEW below DOCS the
    // buffer's end grows from "\NEW" to "\DOCS\NEW", and the drive is put in front afterwards.
    int pos = sizeof tmp - 1;
    tmp[pos] = 0;
    for (; n && n->parent; n = n->parent) {
        int len = static_cast<int>(std::strlen(n->name));
        if (pos - len - 1 < 0)
            break;
        pos -= len;
        std::memcpy(tmp + pos, n->name, static_cast<size_t>(len));
        tmp[--pos] = '\\';
    }
    std::snprintf(buf, sizeof buf, "%c:%s", d.letter, tmp + pos);
    return buf;
}

void treeupdate(const char* path, int add) {
    if (!initialised || !treedrives || !path)
        return;
    char full[FULLPATHLEN];
    fullpath(path, full);
    int letter = full[0] & ~0x20;
    int i = letter - 'A';
    // A drive without a tree needs no update, since its first scan will read the disk as it then
    // is.
    if (i < 0 || i >= treedrivecount || !treedrives[i].root)
        return;
    char *drv, *dir, *name;
    pathsplit(full, &drv, &dir, &name);
    if (!name[0] || !dir[0]) {
        TKprintf("Invalid path \"%s\"", path);
        return;
    }
    TNODE* parent = treefind(letter, dir);
    if (!parent)
        return;
    DRIVEREC* d = &treedrives[i];
    TNODE* before = nullptr;   // the child the name goes after
    TNODE* c = parent->child;
    // Stops at the first child not less than the name. Adding BETA between ALPHA and GAMMA leaves
    // before at ALPHA and c at GAMMA; the same c shows whether the name already exists.
    while (c && std::strcmp(c->name, name) < 0) {
        before = c;
        c = c->next;
    }
    int same = c && std::strcmp(c->name, name) == 0;
    if (add) {
        if (same) {
            TKprintf("Directory \"%s\" already exists.", path);
            return;
        }
        if (d->count >= nodelimit(i)) {
            TKmessage(NOMEM);
            return;
        }
        TNODE* n = treenode(name);
        if (!n)
            return;
        n->parent = parent;
        n->prev = before;
        n->next = c;
        if (c)
            c->prev = n;
        if (before)
            before->next = n;
        else
            parent->child = n;
    } else {
        if (!same) {
            TKprintf("Directory \"%s\" does not exist.", path);
            return;
        }
        if (c->prev)
            c->prev->next = c->next;
        else
            parent->child = c->next;
        if (c->next)
            c->next->prev = c->prev;
        // The node is about to be freed, so neither pointer may keep referring to it; both are
        // reset together.
        if (treesel == c || treecurnode == c) {
            treesel = nullptr;
            treecurnode = nullptr;
        }
        // freenodes also follows next, so without this the later siblings, still part of the tree,
        // would be freed too.
        c->next = nullptr;
        freenodes(c);
    }
    // One node more or less shifts the line of every node after it, so the whole drive is numbered
    // again.
    renumber(d);
    if (treewinshown() && treeshown == i)
        treeredraw();
}

void treefree() {
    // The window is closed before the nodes go. The drive table itself stays, with empty roots, so
    // a later treescan reads the disk again.
    treeclose();
    for (int i = 0; treedrives && i < treedrivecount; i++)
        discard(&treedrives[i]);
    treesel = nullptr;
    treecurnode = nullptr;
}

namespace {

long long nowms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A walk names a directory and a file many thousand times a second: the window shows
// the one reached when a frame's time has passed since it last showed one.
long long shownat = 0;
enum { FRAMEMS = 16, FILESEVERY = 8, DIRSEVERY = 4 };
unsigned filesnamed = 0, dirsnamed = 0;
char walkdir[13];     // the directory reached, and whether the window has yet to show it
int dirpending = 0;

void showdir() {
    progressrow(2, "Directory:", walkdir);
    progressrow(3, "     File:", "");
    dirpending = 0;
}
int frameisdue() {
    long long now = nowms();
    if (now - shownat < FRAMEMS)
        return 0;
    shownat = now;
    return 1;
}

}  // namespace

void treeprogress(int op, const char* text) {
    switch (op) {
    case 'I':
        if (progress >= 0)
            Vdispose(progress);
        progress = TKwindow(-1, 6, 25, 3, curpalette[PAL_INFO]);
        if (progress < 0)
            return;
        Vputs(progress, 0, 1, VKEEP, "Scanning disk...", curpalette[PAL_INFO]);
        Vputs(progress, 5, 1, VKEEP, "Press Esc to cancel.", curpalette[PAL_INFO]);
        shownat = nowms();
        dirpending = 0;
        break;
    case 'D':
        // The directory reached is written when a frame shows it, with an empty file line.
        if (progress < 0)
            return;
        std::memset(walkdir, 0, sizeof walkdir);
        std::memcpy(walkdir, text, strnlen(text, sizeof walkdir - 1));
        dirpending = 1;
        // The clock is asked every few directories too: a walk reaches thousands a second.
        if (++dirsnamed % DIRSEVERY != 0 || !frameisdue())
            return;
        showdir();
        break;
    case 'F':
        // The clock is asked every few files: a walk names thousands a frame.
        if (progress < 0 || ++filesnamed % FILESEVERY != 0 || !frameisdue())
            return;
        if (dirpending)
            showdir();
        progressrow(3, "     File:", text);
        break;
    case 'E':
        if (progress < 0)
            return;
        Vdispose(progress);
        progress = -1;
        break;
    default:
        return;
    }
    Dflush();
}

int removedir(const char* path) {
    int r = dosrmdir(path);
    if (r == DOSCANCELLED)
        return 0;
    if (r != 0) {
        TKprintf("Can't remove directory \"%s\" (must be empty).", path);
        return 0;
    }
    treeupdate(path, 0);
    return 1;
}

namespace {
unsigned walkcalls = 0;   // treecancelled's since treewalkbegin
enum { KEYEVERY = 16 };
}  // namespace

void treewalkbegin() { walkcalls = 0; }

int treecancelled() {
    if (walkcalls++ % KEYEVERY != 0)
        return 0;
    while (Kready())   // the keys typed since the last look, in turn
        if (Kget() == K_ESC)
            return 1;
    return 0;
}

void treeceiling(int lines) {
    ceiling = lines;
}
