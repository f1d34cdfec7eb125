// The file search: the depth-first walk of the current drive, the list of directories
// holding matches, showing them one at a time, and the information window.
#include "tree/search.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dir/tags.h"
#include "dos/alloc.h"
#include "dos/dos.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "dos/syserr.h"
#include "tree/tree.h"

namespace {

enum { FB_ATTR = offsetof(DOSDTA, attr), FB_NAME = offsetof(DOSDTA, name) };
enum { CWDMAX = 63 };

// A growable list of strings. The strings lie one after another in pages of PAGE bytes
// and the pointers in chunks of a fixed size, so a list is not limited by the largest
// block the allocator gives, and a long one takes few blocks.
enum { CHUNK = 4096, PAGE = 16384 };
struct NAMELIST {
    char*** chunks;    // the table of chunks
    int nchunks;       // chunks the table has room for
    int count;
    char* page;        // the page being filled; its first bytes point to the one before
    unsigned used;     // bytes of it taken
};

void listadd(NAMELIST* l, const char* s) {
    int c = l->count / CHUNK;
    if (c >= l->nchunks) {
        int more = l->nchunks ? l->nchunks * 2 : 4;
        unsigned bytes = static_cast<unsigned>(more * sizeof(char**));
        char*** t = static_cast<char***>(l->chunks ? drealloc(l->chunks, bytes) : zalloc(bytes));
        if (!t)
            syserr("out of memory");
        for (int i = l->nchunks; i < more; i++)
            t[i] = nullptr;
        l->chunks = t;
        l->nchunks = more;
    }
    if (!l->chunks[c])
        l->chunks[c] = static_cast<char**>(zalloc(CHUNK * sizeof(char*)));
    size_t n = std::strlen(s);
    if (n + 1 > PAGE - sizeof(char*))
        syserr("listadd");
    if (!l->page || l->used + n + 1 > PAGE) {
        char* p = static_cast<char*>(dmalloc(PAGE));
        if (!p)
            syserr("out of memory");
        std::memcpy(p, &l->page, sizeof(char*));
        l->page = p;
        l->used = sizeof(char*);
    }
    char* copy = l->page + l->used;
    std::memcpy(copy, s, n + 1);
    l->used += static_cast<unsigned>(n + 1);
    l->chunks[c][l->count % CHUNK] = copy;
    l->count++;
}

const char* listget(const NAMELIST* l, int i) { return l->chunks[i / CHUNK][i % CHUNK]; }

void listfree(NAMELIST* l) {
    for (int c = 0; c < l->nchunks; c++)
        if (l->chunks[c])
            dfree(l->chunks[c]);
    if (l->chunks)
        dfree(l->chunks);
    while (l->page) {
        char* before;
        std::memcpy(&before, l->page, sizeof(char*));
        dfree(l->page);
        l->page = before;
    }
    *l = NAMELIST{};
}

char pattern[13];
NAMELIST results{};
int shownsofar = 0;         // directories of the list shown so far
int info = -1;              // the information window
int pathlen = 0;            // length of the DOS current directory during the walk

int infoattr() { return curpalette[PAL_INFO]; }

int cancelled() { return treecancelled(); }

// A pattern DOS matches as the walk does: a name of at most 8 characters and an
// extension of at most 3, of the characters of DOS names and the wild cards.
int plainpattern(const char* pat) {
    int part = 0, dots = 0;
    for (const char* p = pat; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '.') {
            if (++dots > 1 || p == pat)
                return 0;
            part = 0;
            continue;
        }
        if (!(std::isalnum(c) || std::strchr("?*!#$%&'()-@^_`{}~", c)) || c >= 0x80)
            return 0;
        if (++part > (dots ? 3 : 8))
            return 0;
    }
    return pat[0] != 0;
}

int enter(const char* name) {
    critflag = 0;
    if (doschdir(name) == 0)
        return 1;
    if (!critflag)
        TKprintf("Can't change to directory \"%s\".", name);
    return 0;
}

}  // namespace

namespace {

int searchwalk(const char* name, const char* pat) {
    if (cancelled()) {
        treeprogress('E', nullptr);
        return 0;
    }
    int root = std::strcmp(name, "\\") == 0;
    int here = pathlen;
    if (!root) {
        int len = here + 1 + static_cast<int>(std::strlen(name));
        // DOS keeps a current directory of at most 63 characters: a directory deeper
        // than that cannot be entered, and is passed over.
        if (len > CWDMAX)
            return 1;
        pathlen = len;
    } else {
        pathlen = 0;
    }
    if (!enter(name)) {
        pathlen = here;
        return 0;
    }
    treeprogress('D', name);
    NAMELIST subs{};
    char fb[FINDBUFLEN];
    int ok = 1;
    int matched = 0;
    // A plain pattern is handed to DOS, which then looks only at the files it matches,
    // beside every subdirectory, in one pass; any other is matched here against every
    // entry.
    int plain = plainpattern(pat);
    for (int first = 1;; first = 0) {
        if (cancelled()) {
            treeprogress('E', nullptr);
            ok = 0;
            break;
        }
        int r = dirnext(plain ? pat : "*.*", fb, nullptr, first, 0, 0, plain ? DIRFIND_WALK : 0);
        if (r == 1)
            break;
        if (r == 2) {
            ok = 0;
            break;
        }
        const char* entry = fb + FB_NAME;
        if (!matched && wcmatch(pat, entry))
            matched = 1;
        if (fb[FB_ATTR] & DOSATTR_DIR)
            listadd(&subs, entry);
        else
            treeprogress('F', entry);
    }
    if (ok && matched) {
        critflag = 0;
        const char* cwd = dosgetcwd(dosgetdrive());
        if (critflag || cwd[0] != '\\')
            ok = 0;
        else
            listadd(&results, cwd);
    }
    for (int i = 0; ok && i < subs.count; i++)
        ok = searchwalk(listget(&subs, i), pat);
    listfree(&subs);
    if (ok && !root && !enter(".."))
        ok = 0;
    pathlen = here;
    return ok;
}

}  // namespace

int searchdir(const char* name, const char* pat) {
    treewalkbegin();
    if (std::strcmp(name, "\\") != 0)
        return searchwalk(name, pat);
    // The walk reads each folder once: a folder it has looked at is not looked at again
    // on the way back up to it.
    dos_holdfolders(true);
    int r = searchwalk(name, pat);
    dos_holdfolders(false);
    return r;
}

int searchstart(const char* pat) {
    listfree(&results);
    if (std::strlen(pat) > 12)
        syserr("searchstart - pat");
    std::snprintf(pattern, sizeof pattern, "%s", pat);
    char olddir[FULLPATHLEN];
    std::snprintf(olddir, sizeof olddir, "%s", dosgetcwd(dosgetdrive()));
    treeprogress('I', nullptr);
    int r = searchdir("\\", pattern);
    treeprogress('E', nullptr);
    if (!r) {
        listfree(&results);
        doschdir(olddir);
        return 0;
    }
    shellstate.screenflags |= SF_SEARCH;
    shownsofar = 0;
    searchshow('I', 0);
    if (results.count == 0) {
        searchend();
        doschdir(olddir);
        TKmessage("No file names matching the search pattern were found.");
        return 1;
    }
    searchnext();
    return 1;
}

int searchnext() {
    if (shownsofar >= results.count) {
        searchend();
        return 0;
    }
    const char* dir = listget(&results, shownsofar);
    if (!setcwd(dir)) {
        if (!critflag)
            TKprintf("Can't change to directory \"%s\".", dir);
        searchend();
        return 0;
    }
    SCdirinit(pattern);
    shownsofar++;
    searchshow('D', shownsofar);
    return 1;
}

void searchend() {
    listfree(&results);
    shellstate.screenflags &= static_cast<uint16_t>(~SF_SEARCH);
    searchshow('E', 0);
    std::snprintf(shellstate.pattern, sizeof shellstate.pattern, "%s", "*.*");
}

void searchshow(int op, int n) {
    switch (op) {
    case 'I': {
        if (info >= 0)
            Vdispose(info);
        RECT r{21, 0, 23, 78};
        info = Vnew(3, 79, &r, nullptr, infoattr());
        if (info < 0)
            return;
        Vputs(info, 0, 1, VKEEP, "Matching files will be listed, one directory at a time.", infoattr());
        Vputs(info, 2, 1, VKEEP, "Press PgDn for next directory or Esc to cancel search.", infoattr());
        return;
    }
    case 'D': {
        if (info < 0)
            return;
        Wtop(Vwindow(info));
        char line[64];
        std::snprintf(line, sizeof line, "This is directory %d of %d.", n, results.count);
        Vputs(info, 1, 1, VKEEP, line, infoattr());
        return;
    }
    case 'E':
        if (info >= 0)
            Vdispose(info);
        info = -1;
        Dflush();
        return;
    }
}

int searchcount() { return results.count; }

const char* searchresult(int i) { return i >= 0 && i < results.count ? listget(&results, i) : ""; }
