// Tags on the entry table, the wild-card matcher, the list of tagged names and the
// expansion of typed names with wild cards.
#include "dir/tags.h"

#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "machine/kernel/doskernel.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

namespace {

// Keeps the tags on the entry table and turns either tagged entries or typed arguments into lists
// of names. Pattern tagging goes through wcmatch, which compares the name part and the extension
// separately with partmatch. Typed arguments go through argfirst, which resets the one shared
// expander, and then repeated argnext calls, which hand out one name at a time; arglist runs that
// pair and sorts the result. Since the expander is a single static object, one expansion has to
// finish before another starts.
int lower(int c) { return dos::lower(c); }

// The expander between calls.
struct Expander {
    int argc = 0;
    const char* const* argv = nullptr;
    int next = 1;               // argv[0] is the command word
    const char* arg = nullptr;  // the argument being expanded
    int inprogress = 0;         // a match of arg was found
    int starting = 0;           // the next search is a find-first
    int failed = 0;             // a search failed
    char findbuf[FINDBUFLEN];
} ex;

// Match one part given as a pointer and a length.
int partmatch(const char* p, int plen, const char* n, int nlen) {
    int i = 0, j = 0;
    for (;;) {
        if (i == plen)
            return j == nlen;
        char c = p[i];
        if (c == '*')
            return 1;
        if (c == '?') {
            ++i;
            if (j < nlen)
                ++j;
            continue;
        }
        if (j == nlen || upper(static_cast<unsigned char>(c)) != upper(static_cast<unsigned char>(n[j])))
            return 0;
        ++i;
        ++j;
    }
}

// Split a name into its name part and extension, a drive or directory prefix dropped.
void split(const char* s, const char** name, int* nlen, const char** ext, int* xlen) {
    const char* base = s;
    for (const char* p = s; *p; ++p)
        if (*p == ':' || *p == '\\' || *p == '/')
            base = p + 1;
    // The dot is searched from base, so a dot in a directory name is not taken for an extension.
    // Without a dot the extension is empty, which is why "*" matches only names without an
    // extension while "*.*" matches those too.
    const char* dot = std::strrchr(base, '.');
    *name = base;
    if (dot) {
        *nlen = static_cast<int>(dot - base);
        *ext = dot + 1;
        *xlen = static_cast<int>(std::strlen(dot + 1));
    } else {
        *nlen = static_cast<int>(std::strlen(base));
        *ext = base + *nlen;
        *xlen = 0;
    }
}

// The arguments are the strings themselves, not pointers to the array's elements as a qsort
// comparison would get. The order is by byte value, so capitals sort before small letters.
int namecmp(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

}  // namespace

// ---------------------------------------------------------------------------
// Tags.
void tagtoggle(int index) {
    DIRENT* e = entget(index);
    if (!e)
        return;
    // The flip relies on tagged holding just 0 or 1, and tagcount has to move with it because
    // anytagged and tagnames trust the count without scanning the table.
    e->tagged = static_cast<uint16_t>(1 - e->tagged);
    tagcount = static_cast<int16_t>(tagcount + (e->tagged ? 1 : -1));
}

void tagop(int op, int index, const char* pattern) {
    if (op == 'T') {
        DIRENT* e = entget(index);
        // Directories are refused here because tagtoggle itself does not look at dirflag.
        if (e && !e->dirflag)
            tagtoggle(index);
        return;
    }
    if (op != 'S' && op != 'C' && op != 'I' && op != 'P')
        syserr("tagop -- bad tag");
    // The count is reset once in front, since the loop clears the flags without counting down.
    if (op == 'C')
        tagcount = 0;
    if (!pattern)
        pattern = "";
    int matched = 0;
    int n = entcount();
    for (int i = 0; i < n; i++) {
        DIRENT* e = entget(i);
        if (e->dirflag)
            continue;
        switch (op) {
        case 'S':
            if (!e->tagged) {
                e->tagged = 1;
                ++tagcount;
            }
            break;
        case 'C':
            e->tagged = 0;
            break;
        case 'I':
            tagtoggle(i);
            break;
        case 'P':
            // A pattern over 12 characters ends in wcmatch's syserr. An entry that matches is
            // inverted, so running the same pattern twice restores the tags.
            if (wcmatch(pattern, entname(e->line))) {
                matched = 1;
                tagtoggle(i);
            }
            break;
        }
    }
    if (op == 'P' && !matched)
        TKmessage("The pattern didn't match any names.");
}

int anytagged() { return tagcount > 0 ? 1 : 0; }

int tagorder(int16_t* index, int capacity) {
    int k = 0;
    int n = entcount();
    for (int i = 0; i < n && k < capacity; i++)
        if (entget(i)->tagged)
            index[k++] = static_cast<int16_t>(i);
    return k;
}

int tagnames(int* count, char** names, int capacity) {
    // Testing the count before anything is allocated leaves the caller nothing to free when the
    // names do not fit.
    if (tagcount > capacity)
        return 0;
    int k = 0;
    int n = entcount();
    for (int i = 0; i < n && k < capacity; i++) {
        DIRENT* e = entget(i);
        if (!e->tagged)
            continue;
        const char* name = entname(e->line);
        names[k] = static_cast<char*>(zalloc(static_cast<unsigned>(std::strlen(name) + 1)));
        std::strcpy(names[k], name);
        ++k;
    }
    names[k] = nullptr;
    *count = k;
    return 1;
}

// ---------------------------------------------------------------------------
// Wild cards.
int wcpart(const char* pattern, const char* name) {
    return partmatch(pattern, static_cast<int>(std::strlen(pattern)), name,
                     static_cast<int>(std::strlen(name)));
}

int wcmatch(const char* pattern, const char* name) {
    // Twelve is the length of a full DOS name: eight characters, the dot and three more.
    if (std::strlen(pattern) > 12 || std::strlen(name) > 12)
        syserr("wcmatch - lengths");
    const char *pn, *px, *nn, *nx;
    int pnl, pxl, nnl, nxl;
    split(pattern, &pn, &pnl, &px, &pxl);
    split(name, &nn, &nnl, &nx, &nxl);
    return partmatch(pn, pnl, nn, nnl) && partmatch(px, pxl, nx, nxl) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Typed names.
void argfirst(int argc, const char* const* argv) {
    ex.argc = argc;
    ex.argv = argv;
    ex.next = 1;
    ex.arg = nullptr;
    ex.inprogress = 0;
    ex.starting = 0;
    ex.failed = 0;
}

int argnext(char* name, int dirsok) {
    // Cleared so that arglist can tell afterwards whether a critical error happened during this
    // search.
    critflag = 0;
    for (;;) {
        if (!ex.inprogress) {
            if (ex.next >= ex.argc)
                return 0;
            ex.arg = ex.argv[ex.next++];
            // An argument without wild cards is passed on unsearched, so the name may not exist;
            // the operation finds that out.
            if (!std::strpbrk(ex.arg, "*?")) {
                std::snprintf(name, FULLPATHLEN, "%s", ex.arg);
                return 1;
            }
            ex.starting = 1;
        }
        for (;;) {
            int r = dirnext(ex.arg, ex.findbuf, nullptr, ex.starting, 0, 0, 0);
            ex.starting = 0;
            if (r == 2) {
                ex.failed = 1;
                return 0;
            }
            if (r == 1) {
                // The end of the matches means two things: after at least one match it moves on to
                // the next argument, otherwise the pattern itself is returned. A pattern that
                // matched only directories while dirsok is 0 counts as matched and yields no name.
                if (ex.inprogress) {
                    ex.inprogress = 0;
                    break;   // on to the next argument
                }
                // Nothing matched: the argument itself, for the operation to report.
                std::snprintf(name, FULLPATHLEN, "%s", ex.arg);
                return 1;
            }
            ex.inprogress = 1;
            // In the DOS find buffer the attribute byte is at offset 21 and the null-ended name at
            // offset 30.
            if (!dirsok && (ex.findbuf[21] & DOSATTR_DIR))
                continue;
            char joined[FULLPATHLEN + 16];
            if (std::strlen(ex.arg) + 14 > sizeof joined)
                std::snprintf(joined, sizeof joined, "%s", ex.findbuf + 30);
            else
                pathjoin(joined, ex.arg, ex.findbuf + 30);
            size_t n = std::strlen(joined);
            if (n >= FULLPATHLEN)
                n = FULLPATHLEN - 1;
            std::memcpy(name, joined, n);
            name[n] = 0;
            return 1;
        }
    }
}

int arglist(int argc, const char* const* argv, int* count, char** names, int capacity, int dirsok) {
    argfirst(argc, argv);
    // The end of the arguments must be seen while n is below capacity, so at most capacity - 1
    // names succeed; exactly capacity names already return 0.
    for (int n = 0; n < capacity; n++) {
        char name[FULLPATHLEN];
        if (!argnext(name, dirsok)) {
            names[n] = nullptr;
            *count = n;
            // A failed search (reported by the scan, or a critical error given up)
            // must not let the operation run on part of the names.
            if (critflag || ex.failed)
                return 0;
            ptrsort(reinterpret_cast<void**>(names), static_cast<unsigned>(n), namecmp);
            return 1;
        }
        names[n] = static_cast<char*>(zalloc(static_cast<unsigned>(std::strlen(name) + 1)));
        std::strcpy(names[n], name);
    }
    *count = capacity;   // so that the caller can free what was made
    return 0;
}

// Puts name in place of the last component of path: "C:\DOS\*.TXT" with "A.TXT" gives
// "c:\dos\a.txt". pathsplit writes into its argument, hence the copy. The caller provides room in
// out for the whole result.
void pathjoin(char* out, const char* path, const char* name) {
    char copy[FULLPATHLEN + 16];
    std::snprintf(copy, sizeof copy, "%s", path);
    char *drive = nullptr, *dir = nullptr, *base = nullptr;
    pathsplit(copy, &drive, &dir, &base);
    size_t o = 0;
    if (drive && drive[0]) {
        out[o++] = drive[0];
        out[o++] = ':';
    }
    size_t dl = std::strlen(dir);
    std::memcpy(out + o, dir, dl);
    o += dl;
    // The root already ends in a backslash, and an empty directory gets none, so "B:*.*" stays
    // relative to the current directory of B.
    if (dl && dir[dl - 1] != '\\')
        out[o++] = '\\';
    std::strcpy(out + o, name);
    for (char* p = out; *p; ++p)
        *p = static_cast<char>(lower(static_cast<unsigned char>(*p)));
}
