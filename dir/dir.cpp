// The one directory entry table: reading entries from DOS, building their listing
// lines, sorting, the drive list, drive kinds, volume labels, path predicates and the
// remembered current drive and directory.
#include "dir/dir.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dos/alloc.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

int16_t tagcount = 0;

namespace {

// The table: the order of the entries as record numbers (grown as folders need it, up to
// DIRCAP), and the records themselves in groups of GROUP, made when first needed and
// kept for every later read. Sorting moves only the record numbers.
enum { GROUP = 256, NGROUPS = (DIRCAP + GROUP - 1) / GROUP, FIRSTROOM = DIRMAX };
uint16_t* order = nullptr;
int room = 0;               // record numbers order can hold
int made = 0;               // records made so far (whole groups)
DIRENT* groups[NGROUPS];
int cutoff = 0;             // the last read stopped at the limit with entries left
int count = 0;
unsigned generation = 0;
char findbuf[FINDBUFLEN];   // dirread's own search

// Offsets in the DOS find data.
enum { FB_ATTR = 21, FB_TIME = 22, FB_DATE = 24, FB_SIZE = 26, FB_NAME = 30 };
static_assert(FINDBUFLEN == sizeof(DOSDTA) && offsetof(DOSDTA, name) == FB_NAME &&
                  offsetof(DOSDTA, attr) == FB_ATTR && offsetof(DOSDTA, size) == FB_SIZE,
              "the find buffer has the layout of DOS's find data");

// The listing line from column 20: blanks, "-" at 23 and 26, ":" at 32.
const char TEMPLATE[] = "   -  -     :     ";
static_assert(sizeof TEMPLATE == 19, "the date/time template is 18 characters");

// The two-digit numbers "00" to "99".
struct Digits {
    char s[100][3];
    constexpr Digits() : s() {
        for (int i = 0; i < 100; i++) {
            s[i][0] = static_cast<char>('0' + i / 10);
            s[i][1] = static_cast<char>('0' + i % 10);
            s[i][2] = 0;
        }
    }
};
constexpr Digits TWO;

void put2(char* at, int n, int blankzero) {
    const char* d = TWO.s[n % 100];
    at[0] = blankzero && d[0] == '0' ? ' ' : d[0];
    at[1] = d[1];
}

int lower(int c) { return dos::lower(c); }

uint16_t word(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

DIRENT* record(int n) { return &groups[n / GROUP][n % GROUP]; }

void allocslots() {
    if (order)
        return;
    order = static_cast<uint16_t*>(dmalloc(FIRSTROOM * sizeof(uint16_t)));
    if (!order)
        syserr("Insufficient memory");
    room = FIRSTROOM;
}

// The record for entry i (i < DIRCAP), making room and records as the table grows. The
// first made places of the order always hold each record made so far once.
DIRENT* slot(int i) {
    while (i >= made) {
        int next = made + GROUP > DIRCAP ? DIRCAP : made + GROUP;
        if (next > room) {
            int want = room * 2 > DIRCAP ? DIRCAP : room * 2;
            if (want < next)
                want = next;
            auto* grown = static_cast<uint16_t*>(drealloc(order, static_cast<unsigned>(want * sizeof(uint16_t))));
            if (!grown)
                syserr("insufficient memory");
            order = grown;
            room = want;
        }
        auto* g = static_cast<DIRENT*>(dmalloc(GROUP * sizeof(DIRENT)));
        if (!g)
            syserr("insufficient memory");
        groups[made / GROUP] = g;
        for (int k = made; k < next; k++)
            order[k] = static_cast<uint16_t>(k);
        made = next;
    }
    return record(order[i]);
}

// One DOS call of a search, repeated while the user answers RETRY to a critical error.
// -> the DOS error code, or -1 when the user gave up.
template <class F>
int searchcall(F call) {
    for (;;) {
        critflag = 0;
        int err = call();
        if (critflag) {
            if (critmsg(1))
                continue;
            return -1;
        }
        return err;
    }
}

int linecmp(const DIRENT* a, const DIRENT* b, int from, int n) {
    return std::memcmp(a->line + from, b->line + from, static_cast<size_t>(n));
}

// Quicksort with the middle element as pivot; cmp(x, y) > 0 when y goes before x.
template <class T, class C>
void quicksort(T* a, unsigned lo, unsigned hi, C cmp) {
    if (hi <= lo)
        return;
    unsigned mid = lo + (hi - lo) / 2;
    T t = a[lo];
    a[lo] = a[mid];
    a[mid] = t;
    unsigned bound = lo;
    for (unsigned i = lo + 1; i <= hi; i++) {
        if (cmp(a[lo], a[i]) > 0) {
            ++bound;
            t = a[bound];
            a[bound] = a[i];
            a[i] = t;
        }
    }
    t = a[lo];
    a[lo] = a[bound];
    a[bound] = t;
    if (bound > 0)
        quicksort(a, lo, bound - 1, cmp);
    quicksort(a, bound + 1, hi, cmp);
}

int hasdrive(const char* path) {
    int c = upper(static_cast<unsigned char>(path[0]));
    return c >= 'A' && c <= 'Z' && path[1] == ':';
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading entries.
int dirnext(const char* pattern, char* fb, DIRENT* e, int first, int convert, int withdots,
            int labels) {
    // A search on the phantom drive B is refused without asking DOS.
    if (first && !driveok(pattern)) {
        critflag = 0;
        return 2;
    }
    for (;;) {
        int err;
        if (first) {
            if (searchcall([&] { dos_setdta(fb); return 0; }) < 0)
                return 2;
            err = searchcall([&] {
                return dos_findfirst(pattern, labels == DIRFIND_LABELS ? DOSATTR_LABEL
                                              : labels == DIRFIND_WALK ? DOSATTR_DIR | DOSFIND_WALKDIRS | DOSFIND_NOFIGURES
                                              : labels == DIRFIND_SIZES ? DOSATTR_DIR | DOSFIND_NOTIMES
                                                                        : DOSATTR_DIR);
            });
            first = 0;
        } else {
            err = searchcall([] { return dos_findnext(); });
        }
        if (err < 0)
            return 2;
        if (err == DOSERR_NOMORE)
            return 1;
        if (err) {
            TKprintf("Error scanning directory (code %d)", err);
            return 2;
        }
        if (!withdots && fb[FB_NAME] == '.')
            continue;
        if (convert)
            dirconv(fb, e);
        return 0;
    }
}

void dirconv(const char* fb, DIRENT* e) {
    uint16_t time = word(fb + FB_TIME), date = word(fb + FB_DATE);
    e->stamp = static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
    uint32_t size = static_cast<uint32_t>(word(fb + FB_SIZE)) | static_cast<uint32_t>(word(fb + FB_SIZE + 2)) << 16;
    e->size = static_cast<int32_t>(size);
    e->attr = static_cast<uint8_t>(fb[FB_ATTR]);
    std::memset(e->line, ' ', DIRLINE);
    e->line[DIRLINE] = 0;
    const char* name = fb + FB_NAME;
    int col = 0;
    int leading = 1;   // the dots that begin "." and ".." are the name itself
    for (int i = 0; i < 13 && name[i]; i++) {
        if (name[i] != '.')
            leading = 0;
        if (name[i] == '.' && !leading) {
            col = 9;
            continue;
        }
        if (col >= DIRLINE)
            syserr("format in dir.c");
        e->line[col++] = name[i];
    }
    e->dirflag = (e->attr & DOSATTR_DIR) ? 1 : 0;
    e->fmtdone = 0;
    e->tagged = 0;
}

void dirfmt(DIRENT* e) {
    char* l = e->line;
    e->fmtdone = 1;
    if (e->dirflag) {
        std::memcpy(l + 13, "<DIR>", 5);
    } else {
        char num[16];
        std::snprintf(num, sizeof num, "%8ld", static_cast<long>(e->size));
        std::memcpy(l + 12, num, 8);   // a longer number loses its tail to the date
    }
    std::memcpy(l + 20, TEMPLATE, 18);
    uint32_t stamp = static_cast<uint32_t>(e->stamp);
    unsigned time = stamp & 0xFFFF, date = stamp >> 16;
    unsigned hour = time >> 11, minute = (time >> 5) & 0x3F;
    unsigned year = date >> 9, month = (date >> 5) & 0x0F, day = date & 0x1F;
    put2(l + 21, static_cast<int>(month), 1);
    put2(l + 24, static_cast<int>(day), 0);
    put2(l + 27, static_cast<int>((1980 + year) % 100), 0);
    unsigned h12 = hour % 12 == 0 ? 12 : hour % 12;
    put2(l + 30, static_cast<int>(h12), 1);
    put2(l + 33, static_cast<int>(minute), 0);
    l[35] = hour < 12 ? 'a' : 'p';
    l[36] = (e->attr & DOSATTR_RDONLY) ? 'R' : ' ';
    l[37] = !(e->attr & DOSATTR_ARCH) && !e->dirflag ? 'B' : ' ';
    l[DIRLINE] = 0;
}

int dirread(const char* pattern) {
    allocslots();
    ++generation;
    count = 0;
    tagcount = 0;
    if (std::strcmp(pattern, ":") == 0) {
        drivelist();
        return 1;
    }
    cutoff = 0;
    int limit = dirlimit();
    for (int first = 1; count < limit; first = 0) {
        DIRENT* e = slot(count);
        int r = dirnext(pattern, findbuf, e, first, 1, 1, 0);
        if (r == 1)
            break;
        if (r == 2)
            return 0;
        ++count;
    }
    // A full table: is there more than it holds? (The entry itself is not kept.)
    if (count == limit && dirnext(pattern, findbuf, nullptr, 0, 0, 1, 0) == 0)
        cutoff = 1;
    dirsort();
    return 1;
}

int dircutoff() { return cutoff; }

unsigned dirgeneration() { return generation; }

int dirlimit() {
    const char* v = dos_getenv("DIRLIMIT");
    return v && (v[0] == 'y' || v[0] == 'Y') ? DIRMAX : DIRCAP;
}

void drivelist() {
    allocslots();
    ++generation;
    count = 0;
    tagcount = 0;
    int last = doslastdrive();
    for (int d = 'A'; d <= last && count < DIRMAX; d++) {
        if (!drvvalid(d))
            continue;
        DIRENT* e = slot(count++);
        e->stamp = 0;
        e->size = 0;
        e->dirflag = 0;
        e->tagged = 0;
        e->fmtdone = 1;
        e->attr = 0;
        std::memset(e->line, ' ', DIRLINE);
        e->line[0] = static_cast<char>(d);
        e->line[1] = ':';
        int kind = drivetype(d);
        const char* text = kind == 'F' ? "Floppy Disk" : kind == 'V' ? "Virtual Disk" : "Fixed Disk";
        std::strcpy(e->line + 12, text);
    }
}

// ---------------------------------------------------------------------------
// Sorting.
int dircmp(const DIRENT* a, const DIRENT* b) {
    if (a->dirflag && !b->dirflag)
        return -1;
    if (b->dirflag && !a->dirflag)
        return 1;
    switch (shellstate.sortorder) {
    case 'N':
        break;
    case 'T':
        if (int c = linecmp(a, b, 9, 3))
            return c;
        break;
    case 'S':
        if (a->size != b->size)
            return a->size > b->size ? -1 : 1;
        break;
    case 'D': {
        // Newest first. The stamp is compared unsigned: from 2044 on the year sets its
        // top bit, and such a file is still the newer one.
        uint32_t sa = static_cast<uint32_t>(a->stamp), sb = static_cast<uint32_t>(b->stamp);
        if (sa != sb)
            return sa > sb ? -1 : 1;
        break;
    }
    default:
        syserr("sortorder");
    }
    // By name: the blank-padded name part, then the extension (columns 0-11 decide,
    // since names are unique in a directory).
    return linecmp(a, b, 0, 12);
}

void dirsort() {
    if (count > 0)
        quicksort(order, 0, static_cast<unsigned>(count - 1),
                  [](uint16_t x, uint16_t y) { return dircmp(record(x), record(y)); });
}

void ptrsort(void** array, unsigned n, int (*cmp)(const void*, const void*)) {
    if (n == 0)
        return;
    quicksort(array, 0, n - 1, cmp);
}

// ---------------------------------------------------------------------------
// The table.
void entreset() {
    count = 0;
    ++generation;
}

int entcount() { return count; }

DIRENT* entget(int i) {
    if (i < 0 || i >= count)
        return nullptr;
    return record(order[i]);
}

const char* entline(int i) {
    DIRENT* e = entget(i);
    if (!e)
        return "";
    if (!e->fmtdone)
        dirfmt(e);
    return e->line;
}

const char* entname(const char* line) {
    static char buf[13];
    int len = static_cast<int>(std::strlen(line));
    int o = 0;
    int end = len < 8 ? len : 8;
    while (end > 0 && line[end - 1] == ' ')
        --end;
    for (int i = 0; i < end; i++)
        buf[o++] = static_cast<char>(lower(static_cast<unsigned char>(line[i])));
    int xend = len < 12 ? len : 12;
    while (xend > 9 && line[xend - 1] == ' ')
        --xend;
    if (xend > 9) {
        buf[o++] = '.';
        for (int i = 9; i < xend; i++)
            buf[o++] = static_cast<char>(lower(static_cast<unsigned char>(line[i])));
    }
    buf[o] = 0;
    return buf;
}

// ---------------------------------------------------------------------------
// Drives.
const char* volname(int drive) {
    static char label[13];
    std::strcpy(label, "(No label)");
    // An unknown drive has no label to look for; asking DOS would only bring up a
    // scanning error before the caller's own report.
    if (!drvvalid(drive))
        return label;
    // The label lives in the root: searched for in the current directory of a drive
    // that is in a subdirectory, it would not be found.
    char pattern[] = "d:\\*.*";
    pattern[0] = static_cast<char>(drive);
    static char fb[FINDBUFLEN];   // DOS keeps pointing at it after the search
    if (dirnext(pattern, fb, nullptr, 1, 0, 0, 1) != 0)
        return label;
    // The label stored as 8 + 3 reads back whole with its dot taken out.
    const char* name = fb + FB_NAME;
    int o = 0, dot = 0;
    for (int i = 0; i < 13 && name[i] && o < 12; i++) {
        if (name[i] == '.' && !dot) {
            dot = 1;
            continue;
        }
        label[o++] = name[i];
    }
    label[o] = 0;
    return label;
}

int drivetype(int drive) {
    int d = upper(drive);
    if (!drvvalid(d))
        return 'N';
    critflag = 0;
    int removable = dosremovable(d);
    if (critflag)
        return 'N';
    if (removable)
        return 'F';
    long freeb, total, cluster;
    if (dosdiskfree(d, &freeb, &total, &cluster) != 0)
        return 'N';
    return cluster <= 512 ? 'V' : 'H';
}

// ---------------------------------------------------------------------------
// Paths.
int isdirpath(const char* path) {
    if (hasdrive(path) && (path[2] == 0 || ((path[2] == '\\' || path[2] == '/') && path[3] == 0)))
        return 1;
    int attr = 0;
    return getmode(path, &attr) == 0 && (attr & DOSATTR_DIR) ? 1 : 0;
}

namespace {

// The host identity behind a DOS path, asking RETRY or CANCEL on a critical error.
// 1 when it was read.
int hostid(const char* path, dos_hostid* id) {
    int e = 0;
    return !dosretry([&] { e = dos_fileid(path, id); }) && e == 0;
}

}  // namespace

int samefile(const char* a, const char* b) {
    if (!driveok(a) || !driveok(b))
        return 0;
    // Two names of one host file (a link, an alias, another case, with or without the
    // drive) are the same file whatever their text; the text decides only when either
    // does not exist.
    dos_hostid ia, ib;
    if (hostid(a, &ia) && hostid(b, &ib))
        return dos_sameid(ia, ib);
    if (critflag)
        return 0;
    char fa[FULLPATHLEN], fb[FULLPATHLEN];
    fullpath(a, fa);
    fullpath(b, fb);
    return std::strcmp(fa, fb) == 0;
}

// ---------------------------------------------------------------------------
// Current directory and drive.
int setcwd(const char* path) {
    critflag = 0;
    if (doschdir(path) != 0 || critflag)
        return 0;
    // The current drive's directory changed unless the path named another drive.
    int cur = dosgetdrive();
    if (!path[0] || !hasdrive(path) || upper(static_cast<unsigned char>(path[0])) == cur) {
        const char* dir = dosgetcwd(cur);
        if (critflag)
            return 0;
        std::snprintf(shellstate.curdir, sizeof shellstate.curdir, "%s", dir);
    }
    return 1;
}

int setdrive(int drive) {
    int d = upper(drive);
    if (drivetype(d) == 'N')
        return 0;
    critflag = 0;
    char dir[sizeof shellstate.curdir];
    std::snprintf(dir, sizeof dir, "%s", dosgetcwd(d));
    if (critflag)
        return 0;
    dossetdrive(d);
    if (critflag || dosgetdrive() != d)
        return 0;
    shellstate.curdrive = static_cast<char>(d);
    std::memcpy(shellstate.curdir, dir, sizeof dir);
    return 1;
}
