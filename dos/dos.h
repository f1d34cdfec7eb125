// The shell's layer over DOS: every disk, drive, directory and memory request of the
// shell goes through these operations. Each one wraps one DOS service, refuses paths on
// a phantom drive B (driveok), and runs the critical-error retry loop: the shell's
// handler (criterr) only records a critical error and makes DOS fail the call; the
// operation then asks RETRY or CANCEL (critmsg) and repeats the call on RETRY.
//
// Results: 0 success, -1 refused, DOSCANCELLED when the user cancelled a critical
// error; operations that return a pointer return null for both. Drive letters are
// accepted in either case.
//
// Two names of the layer are also names of the C library: `access` (unistd.h) and
// `basename` (string.h, libgen.h). They live in namespace `dos` (dos::access,
// dos::basename) so that the C library's keep their meaning for the rest of the
// program; every other name is global.
#pragma once
#include <cstdint>
#include <cstdio>

enum { DOSCANCELLED = -99 };

// A buffer for fullpath: drive, colon, a directory of up to 64 characters and a path of
// up to 99 characters with separators.
enum { FULLPATHLEN = 168 };

// The critical-error state: 0 none since last cleared; 3 raised by criterr during the
// last DOS call; 1 reported (seen after the call).
extern volatile uint8_t critflag;
extern volatile uint8_t criterrcode;   // the DOS critical-error code of the last one
extern int _OSERR;                     // the last DOS error code (83: failed by criterr)
extern int _HOSTERR;                   // the host's errno behind it, 0 when none was given
// Why the last call failed, for a message ("permission denied", "path not found"), or
// null when nothing tells.
const char* dosreason();
void dosreasonclear();   // forget the last failure (before a new piece of work)
extern uint8_t drivetable[26];         // 1: the drive letter may be named

// Drives and directories.
char* dosgetcwd(int drive);            // "\DIR\SUB" upper case; "." cancelled; "" invalid drive
int doschdir(const char* path);
int dosgetdrive();                     // 'A'..'Z'
int dossetdrive(int drive);            // -> letter of the last drive DOS reports
int doslastdrive();
void drvinit();
int drvvalid(int drive);               // 1 if valid in drivetable
int dosremovable(int drive);           // 1 removable, else 0
int dosdiskfree(int drive, long* freebytes, long* totalbytes, long* clusterbytes);

// Attributes.
int getmode(const char* path, int* attr);   // attr may be null
int setmode(const char* path, int attr);
namespace dos {
int access(const char* path, int mode);     // mode must be 0: "access - bad mode" otherwise
}

// Memory.
long dosmem(long* largest);            // total conventional memory; largest free block
void* dosalloc(unsigned size);
int dosfree(void* block);

// Files.
int dosopen(const char* path, int mode, int perm);   // open()'s flags and permission
int dosclose(int handle);
int dosread(int handle, void* buf, unsigned count);
int doswrite(int handle, const void* buf, unsigned count);
int dosgetftime(int handle, uint16_t* date, uint16_t* time);
int dossetftime(int handle, unsigned date, unsigned time);
int dosrename(const char* oldpath, const char* newpath);
int dosmkdir(const char* path);
int dosrmdir(const char* path);
int dosunlink(const char* path);
FILE* dosfopen(const char* path, const char* mode);

// A whole file written safely (a copy, config.vnt, PALETTES.CFG, the boot file): a new
// file for target, made in target's folder, is written through its handle and takes
// target's place only once it is whole; closed instead, nothing of it stays. Whatever
// fails, target is as it was. doswholenew: the new file's handle (its permission bits
// those of the file open on like, -1 for none), -1 (with _OSERR) or DOSCANCELLED.
// doswholeput: it takes target's place and the handle is closed (flags: DOSWHOLE_SYNC
// when the caller deletes something next): 0, -1 (with _OSERR) or DOSCANCELLED.
// doswholesave: doswholeput for one file saved alone, which reaches the disk with its
// folder at once.
// doswholesync: the folders written to reach the disk, once for a run of files.
int doswholenew(const char* target, int like);
int doswholeput(int handle, const char* target, int flags);
int doswholesave(int handle, const char* target);
int doswholesync();
// The whole round for content that fill(handle) writes (0 when every byte went out):
// 0 done, DOSWHOLE_CANTMAKE, DOSWHOLE_CANTWRITE, DOSWHOLE_CANTPUT, or DOSCANCELLED.
enum { DOSWHOLE_CANTMAKE = 1, DOSWHOLE_CANTWRITE = 2, DOSWHOLE_CANTPUT = 3 };
template <class F>
int doswritewhole(const char* target, F fill);

// Time of day.
long dostime();                        // ((h * 60 + m) * 60 + s) * 100 + hundredths
void dosgettime(int* hours, int* minutes, int* seconds, int* hundredths);

// Paths.
namespace dos {
// The lower case of a character of a DOS name: the letters A-Z and the code page's
// capitals with small letters of their own (Ä Å Ç É Æ Ñ Ö Ü).
int lower(int c);
char* basename(char* path);            // just after the last ':' or '\', or the whole path
const char* basename(const char* path);
}
void fullpath(const char* path, char* out);   // out >= FULLPATHLEN bytes

// The guard against a phantom drive B: 0 for a path on B: when there is no drive B.
int driveok(const char* path);

// Critical errors.
int criterr(int code, int drive, int flags);  // the shell's handler on vector 24h
int crithook(int install);             // 1 install criterr, 0 put the saved handler back
int critpending();                     // 1 if a critical error is pending
int critmsg(int retry);                // 1 retry the DOS call, 0 do not
int critcancel();                      // critmsg(0)
// Who tells the user of a critical error: the lines of the message, then, with retry,
// the question RETRY or CANCEL (1 retry, 0 cancel); without retry, a message (0). The
// shell registers the dialog toolkit's at start-up; without one nothing is shown and
// the operation is cancelled.
void setcritask(int (*ask)(const char* const* lines, int retry));

// A call of the machine, made again while the user answers RETRY to the critical error
// it raised: true when the user cancelled (call sets what it returns itself).
template <class F>
bool dosretry(F call) {
    for (;;) {
        critflag = 0;
        call();
        if (critflag && critmsg(1))
            continue;
        return critflag != 0;
    }
}

template <class F>
int doswritewhole(const char* target, F fill) {
    dosreasonclear();   // what goes wrong here, for dosreason
    int handle = doswholenew(target, -1);
    if (handle == DOSCANCELLED)
        return DOSCANCELLED;
    if (handle < 0)
        return DOSWHOLE_CANTMAKE;
    // A critical error while the content was written has been shown to nobody: the
    // caller's message tells of the failed write.
    if (fill(handle) != 0) {
        dosclose(handle);
        critflag = 0;
        return DOSWHOLE_CANTWRITE;
    }
    critflag = 0;
    int r = doswholesave(handle, target);
    if (r == DOSCANCELLED)
        return DOSCANCELLED;
    return r == 0 ? 0 : DOSWHOLE_CANTPUT;
}

// Split a path in place: every '/' becomes '\'; drive (the letter, or ""), directory
// (text before the last '\', "\" for a path whose only '\' leads it, "" without one)
// and final name. Any of the outputs may be null.
void pathsplit(char* path, char** drive, char** dir, char** name);
