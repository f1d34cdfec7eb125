// The shell's model of one directory listing: the one entry table read from DOS, the
// 38-column listing line of each entry, the four sort orders, the drive list, drive
// kinds and volume labels, a few path predicates, and the remembered current drive and
// directory (curdrive, curdir in shellstate).
#pragma once
#include <cstdint>

// DIRMAX: the table of DOS's shell, kept when DIRLIMIT=y is set; DIRCAP: what the table
// holds otherwise (the tagged count is a signed 16-bit number).
enum { DIRMAX = 1000, DIRCAP = 32767, DIRLINE = 38, FINDBUFLEN = 43 };

#pragma pack(push, 1)
struct DIRENT {
    int32_t stamp;        // DOS time in the low 16 bits, DOS date in the high 16 bits
    int32_t size;         // bytes as DOS reports them (0 for directories and drives)
    uint16_t dirflag;     // 1 for a directory
    uint16_t fmtdone;     // 1 once the whole listing line is built
    uint16_t tagged;      // 1 if tagged (never a directory)
    uint8_t attr;         // DOS attribute byte as found
    char line[DIRLINE + 1];
};
#pragma pack(pop)
static_assert(sizeof(DIRENT) == 54, "DIRENT is 54 bytes");

// The number of tagged entries, kept by the tag operations (dir/tags.h).
extern int16_t tagcount;

// Read one entry with a caller-owned 43-byte DOS find buffer. first: find-first (points
// DOS's transfer area at findbuf), else find-next. convert: fill e (may be null when
// convert is 0). withdots 0 skips names beginning with ".". labels: DIRFIND_LABELS
// searches for the volume label instead of files and directories; DIRFIND_WALK finds
// every directory whatever the pattern beside the files it matches, the files' attributes
// alone (no size, date, time or read-only bit: a walk's one pass); 0 files and
// directories by the pattern.
// -> 0 found, 1 no more entries, 2 failure (reported, or a critical error abandoned).
// DIRFIND_SIZES: files and directories by the pattern, with their sizes and attributes
// and no date or time (a walk counting what its folders hold).
enum { DIRFIND_LABELS = 1, DIRFIND_WALK = 2, DIRFIND_SIZES = 3 };
int dirnext(const char* pattern, char* findbuf, DIRENT* e, int first, int convert,
            int withdots, int labels);
// Read a whole listing (":" for the drive list) into the table and sort it.
// -> 1 success, 0 failure.
int dirread(const char* pattern);
// 1 when the last read filled the table and the directory has more entries than it holds.
int dircutoff();
// How many reads have replaced the table so far: what was taken from it (entry
// indexes) holds while this stays the same.
unsigned dirgeneration();
// The most entries a read keeps: DIRCAP, or DIRMAX when DIRLIMIT=y is set.
int dirlimit();
void drivelist();
void dirconv(const char* findbuf, DIRENT* e);   // the name part of an entry
void dirfmt(DIRENT* e);                         // the rest of its listing line
int dircmp(const DIRENT* a, const DIRENT* b);   // by shellstate.sortorder
void dirsort();
// Recursive quicksort of an array of pointers; cmp receives two elements.
void ptrsort(void** array, unsigned count, int (*cmp)(const void*, const void*));

void entreset();
int entcount();
DIRENT* entget(int i);
const char* entline(int i);          // the completed line of entry i
const char* entname(const char* line);  // "name.ext" in lower case, static buffer
const char* volname(int drive);      // the label or "(No label)", static buffer
int drivetype(int drive);            // 'N' none, 'F' floppy, 'V' virtual, 'H' fixed

int isdirpath(const char* path);
int samefile(const char* a, const char* b);
// driveok (the guard against the phantom drive B) is declared in dos/dos.h.

int setcwd(const char* path);        // 1 success, 0 failure; keeps curdir
int setdrive(int drive);             // 1 success, 0 failure; keeps curdrive and curdir
