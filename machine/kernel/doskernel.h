// The machine's DOS: drives, directories, files, searches, handles, memory, vectors,
// the clock and the other interrupt 21h services, over the host's file system.
//
// Every service is a plain function named after the DOS or BIOS function it stands for,
// with DOS's conventions: a service that can fail returns 0 for success or the DOS error
// code (what DOS returns in AX with the carry flag set); results come back through
// pointers. Drive numbers follow the function they stand for: 0 = A for 0Eh and 19h,
// 0 = the default drive and 1 = A for 36h, 47h and 4408h.
//
// DOS paths: an optional drive ("C:"), backslashes (a slash is taken as well), names of
// at most 8 + 3 characters, compared without regard to case; longer names are cut to
// 8 + 3 as DOS does. "." and ".." are resolved in the text, and ".." at the root stays
// at the root: no DOS path leads outside its drive's directory.
//
// Names: a host name that is a valid DOS name, unique without regard to case, is shown
// upper-cased (an extensionless executable as NAME.EXE); any other gets an alias. That
// is NAME~1.EXT (its first six characters) when no other name in the directory would
// get the same, or for the first made of those that would (of at most 64); the others
// get their first two characters, four hex digits taken from the host name, "~" and a
// digit ("LO8D10~1.TEX"). An alias does not change as other names come and go, but when
// the first-made name of such a group goes, the next one takes NAME~1.EXT (and is still
// found by the alias it had).
//
// Critical errors: before a call fails for a missing medium, a write-protected drive or
// a host I/O error, the handler on vector 24h is called with the DOS code; its answer
// RETRY repeats the call, FAIL makes it fail with DOSERR_FAIL24 (83), IGNORE makes it
// fail with the plain DOS error for the condition (19, 21, 29, 30 or 31), ABORT ends
// the program (the terminal is restored and the process ends by SIGTERM, which its
// parent sees as termination type 2). Under DOS 2 (DOSVER=2.11) FAIL is not offered and
// is taken as ABORT, as DOS does.
//
// Settings: DOSDRIVES, the drive table, entries "L=directory[,option...]" separated by
// ";", options removable, readonly, ram, noxattr and size=N with K or M ("A=,removable" is
// a floppy drive that never has a diskette; "Z=" takes Z: away). A drive with a size
// holds that many bytes: its free space is the size less what its folder holds (each
// file rounded up to whole clusters, a cluster for each folder), and a write past it
// writes what fits and reports the count, as DOS does on a full disk. Without it: A: a floppy with no diskette,
// C: the home directory, D: the root. Z: (read-only) is the folder of the machine's
// programs unless the table names Z: (DOSZDIR, else drive-z beside the program).
// DOSVER: the DOS version ("3.30", "2.11"). DOSSTATE: the shared state's file (set by
// the machine for the programs it starts).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// DOS error codes.
enum {
    DOSERR_FUNCTION = 1,      // invalid function
    DOSERR_NOFILE = 2,        // file not found
    DOSERR_NOPATH = 3,        // path not found
    DOSERR_NOHANDLES = 4,     // too many open files
    DOSERR_ACCESS = 5,        // access denied
    DOSERR_HANDLE = 6,        // invalid handle
    DOSERR_ARENA = 7,         // memory control blocks destroyed
    DOSERR_NOMEM = 8,         // insufficient memory
    DOSERR_BLOCK = 9,         // invalid memory block address
    DOSERR_ACCESSCODE = 12,   // invalid access code
    DOSERR_DRIVE = 15,        // invalid drive
    DOSERR_CURDIR = 16,       // attempt to remove the current directory
    DOSERR_NOTSAME = 17,      // not same device
    DOSERR_NOMORE = 18,       // no more files
    DOSERR_WRITEPROT = 19,    // write-protected disk (after IGNORE)
    DOSERR_NOTREADY = 21,     // drive not ready (after IGNORE)
    DOSERR_WRITEFAULT = 29,   // write fault (after IGNORE)
    DOSERR_READFAULT = 30,    // read fault (after IGNORE)
    DOSERR_GENERAL = 31,      // general failure (after IGNORE)
    DOSERR_EXISTS = 80,       // file exists (5Bh)
    DOSERR_FAIL24 = 83,       // fail on interrupt 24h
};

// File attributes.
enum {
    DOSATTR_RDONLY = 0x01,
    DOSATTR_HIDDEN = 0x02,
    DOSATTR_SYSTEM = 0x04,
    DOSATTR_LABEL = 0x08,
    DOSATTR_DIR = 0x10,
    DOSATTR_ARCH = 0x20,
};

// ---------------------------------------------------------------------------
// Set-up. The machine reads its settings (DOSDRIVES, DOSVER, DOSSTATE) the first time
// any service is used. dos_reset() forgets everything (drive table, shared state,
// handles above 4, search state, memory arena, vectors, caches) so that the next
// service reads the settings again: for tests that change DOSDRIVES.
void dos_reset();

// The drive table, as DOSDRIVES (or the defaults) made it.
struct dos_drive {
    int present;        // the letter exists
    int removable;      // a floppy: "not ready" while its directory is missing
    int readonly;       // write-protected
    int ram;            // a RAM disk (512-byte clusters)
    int noxattr;        // behave as a file system that keeps no extended attributes
    unsigned long long capacity;  // bytes the drive holds (size=), 0 when the host's figures hold
    std::string root;   // host directory ("" for a floppy drive with no diskette ever)
};
int dos_driveinfo(int drive, dos_drive* out);   // drive 0 = A; 0, or DOSERR_DRIVE
int dos_floppycount();                          // removable drives among A: and B: (0-2)

// ---------------------------------------------------------------------------
// Drives and directories.
int dos_getdrive();                              // 19h: current drive, 0 = A
int dos_setdrive(int drive);                     // 0Eh: select (0 = A); -> count of logical drives
int dos_getcwd(int drive, char* buf);            // 47h: drive 0 default, 1 = A; buf >= 64 bytes,
                                                 //   the path without drive and leading "\"
int dos_chdir(const char* path);                 // 3Bh
int dos_mkdir(const char* path);                 // 39h
int dos_rmdir(const char* path);                 // 3Ah
int dos_unlink(const char* path);                // 41h
int dos_rename(const char* oldpath, const char* newpath);  // 56h
int dos_getattr(const char* path, int* attr);    // 4300h
int dos_setattr(const char* path, int attr);     // 4301h

// The host file behind a DOS path (links followed): device and inode. Two DOS names
// are the same file exactly when their identities are equal; the DOS text says nothing.
struct dos_hostid {
    uint64_t dev;
    uint64_t ino;
};
int dos_fileid(const char* path, dos_hostid* id);  // 0, or a DOS error
int dos_sameid(const dos_hostid& a, const dos_hostid& b);  // 1 when one file

// Put the file newpath in place of target in one step (the host's rename over it):
// until then target is untouched, afterwards it holds newpath's bytes and newpath is
// gone. Both on one drive (DOSERR_NOTSAME); a target that is a directory, read-only or
// newpath itself is refused (DOSERR_ACCESS); a missing target is simply made. For
// writing a file whole: write a new file beside the old, then replace. The new file
// takes the old one's permissions. The new file reaches the disk (fsync) before it takes
// the name, and the folder after, so a power cut leaves the old file or the new one whole.
int dos_replace(const char* newpath, const char* target);

// Writing a file whole through a handle. dos_creatwhole opens a new file for target in
// the folder where target is (where a link named target leads): a file with no name
// where the host's file system makes such files, so that nothing is left of it however
// the program ends, else under a temporary name that a fatal signal's clean-up removes.
// Its permission bits are those of the file open on handle like (-1: read and write for
// all), less the umask. Nothing is checked of target itself yet (a device name is
// refused: DOSERR_ACCESS). dos_close gives the file up: nothing of it stays.
int dos_creatwhole(const char* target, int like, int* handle);
// What target's name held when dos_creatwhole made the file on handle: 0 with the file's
// host identity and attribute, DOSERR_NOFILE when the name was free, DOSERR_HANDLE for a
// handle that is no such file.
int dos_wholetarget(int handle, dos_hostid* id, int* attr);
// The file written on handle takes target's place in one step (as dos_replace refuses,
// this refuses: a directory, a read-only target, a write-protected one); an existing
// target's permission bits are kept. A file that replaces one reaches the disk before
// it takes the name; a new name alone does too with DOSWHOLE_SYNC (a move that deletes
// its source afterwards), else at dos_syncwhole. The handle is closed, and on failure
// nothing of the new file stays; but after a critical error answered FAIL
// (DOSERR_FAIL24) it stays open, so that the call can be made again (or dos_close
// give the new file up).
enum { DOSWHOLE_SYNC = 1 };
int dos_putwhole(int handle, const char* target, int flags);
// What is left of the file open on handle from, from its position to its end, written
// at to's position by the host's own copy of file data: 0 when all of it is there (both
// positions then past it); DOSERR_FUNCTION where it cannot be done that way (a device, a
// drive with a capacity or a removable one, another file system, a host error): then the
// caller copies in blocks from wherever the two positions are, and meets any error there.
int dos_copyrest(int from, int to);
// The folders that files were put in since the last call reach the disk (once for an
// operation over many files): 0, or the DOS error of one that did not.
int dos_syncwhole();

// What a file was when it was opened, for seeing later that a name still holds that
// file unchanged: its host identity, size and modification time (with the same time as
// DOS packs it, as dos_getftime gives it).
struct dos_filestamp {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    uint16_t date;
    uint16_t time;
};
int dos_handlestamp(int handle, dos_filestamp* stamp);   // 0, or DOSERR_HANDLE
int dos_pathstamp(const char* path, dos_filestamp* stamp);  // 0, or a DOS error
int dos_samestamp(const dos_filestamp& a, const dos_filestamp& b);  // 1 when unchanged

// 36h: returns AX (sectors per cluster, or FFFFh for an invalid drive), with BX the
// available clusters, CX the bytes per sector, DX the total clusters (any may be null).
unsigned dos_diskfree(int drive, unsigned* avail, unsigned* bytes, unsigned* total);

// 4408h: is the medium of drive (0 default, 1 = A) removable? 0 and *fixed = 0
// (removable) or 1 (fixed); DOSERR_DRIVE for an invalid drive.
int dos_ioctl_removable(int drive, int* fixed);

// The volume label of a drive (0 default, 1 = A), kept by the machine for that drive:
// at most 11 characters, "" when it has none. Setting "" deletes it.
int dos_getlabel(int drive, char* label);        // label >= 12 bytes
int dos_setlabel(int drive, const char* label);

// 60h: the canonical form of a DOS path: "C:\DIR\NAME.EXT", upper case, "." and ".."
// resolved, names cut to 8 + 3. out >= 128 bytes. 0, DOSERR_DRIVE or DOSERR_NOPATH.
// Nothing on disk is consulted.
int dos_truename(const char* path, char* out);

// ---------------------------------------------------------------------------
// The mapping between DOS paths and host paths (for load and execute and the other
// machine parts).
//
// DOS path -> host path. The path's directory must exist; its last name is mapped to
// the host name that the DOS name stands for, or, when no such file exists, to the
// name a new file gets (the DOS name in lower case). 0 and the host path, or a DOS
// error (DOSERR_DRIVE, DOSERR_NOPATH, DOSERR_NOTREADY for a floppy with no diskette).
// No critical error is raised.
int dos_tohost(const char* dospath, std::string* host);

// One key of DOS's cooked console line (a read of CON): echoed and taken into line,
// backspace taking the last character back, at most 127 characters. 1 when it ended the
// line (CR: CR LF added, or the line cut at its first Ctrl+Z, so that a Ctrl+Z first
// leaves it empty, the end of the input), else 0. Ctrl+C (3) is the caller's.
int dos_cookedkey(std::string* line, int ch);
// Host path (absolute, or relative to the host's current directory) -> DOS path
// ("C:\DIR\NAME.EXT"): the drive whose directory holds it (the deepest one), each name
// as the machine shows it (a name that does not exist yet in its DOS form, upper
// case). 0, or DOSERR_NOPATH when no drive holds it or such a name is no DOS name.
int dos_fromhost(const char* hostpath, std::string* dos);

// A search that tries many names in a few folders (NAME.COM, NAME.EXE, NAME.BAT in the
// current folder and along PATH, then the start; a walk of a drive): while one is open,
// each host folder is looked at once to see whether it changed, however many names are
// tried in it, and a name another program makes there meanwhile is seen by the next
// search. A change this machine makes is seen at once. Searches nest (open, then close).
void dos_holdfolders(bool open);
// A program starts: every folder is looked at afresh until the outermost search closes.
void dos_releasefolders();
// In a search: 1 when none of NAME.COM, NAME.EXE, NAME.BAT for the DOS path NAME (which
// has no extension) exists in its folder, or the folder does not exist, so they need not
// be tried one by one; 0 when one may, or when the drive has an error to report.
int dos_noprogram(const char* dospath);

// ---------------------------------------------------------------------------
// Searches on the disk transfer area. Find first takes the current DTA (set it first)
// and keeps the search state in its 21 reserved bytes; find next goes on in the DTA
// set last.
#pragma pack(push, 1)
struct DOSDTA {
    uint8_t reserved[21];
    uint8_t attr;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
};
#pragma pack(pop)
static_assert(sizeof(DOSDTA) == 43, "DOS find data is 43 bytes");

void dos_setdta(void* dta);                      // 1Ah
void* dos_getdta();                              // 2Fh
int dos_findfirst(const char* pattern, int attr);  // 4Eh: 0, DOSERR_NOPATH, DOSERR_NOMORE ...
// For the machine's own walks, beside the attribute (no DOS program can ask for them: its
// attribute is 16 bits). WALKDIRS: every directory is found whatever the pattern, as well
// as the names the pattern matches (a walk's one pass over a folder). NOFIGURES: the
// caller wants no file's size, date, time or read-only bit: they are left 0, and a file
// with an extension is not looked at, only its stored attribute read.
constexpr int DOSFIND_WALKDIRS = 0x10000;
constexpr int DOSFIND_NOFIGURES = 0x20000;
// NOTIMES: no date or time is wanted (left 0; NOFIGURES leaves them too).
constexpr int DOSFIND_NOTIMES = 0x40000;
int dos_findnext();                              // 4Fh: 0 or DOSERR_NOMORE

// ---------------------------------------------------------------------------
// Handles. Handles 0-4 are the standard devices (CON in, CON out, CON error, AUX,
// PRN); a process has 20 handles. The device names CON, NUL, AUX, PRN, LPT1-3, COM1-4
// and CLOCK$ open the devices (CON: console output and line input; the others read as
// end of file and take every write).
enum { DOSOPEN_READ = 0, DOSOPEN_WRITE = 1, DOSOPEN_RDWR = 2 };
enum { DOSSEEK_SET = 0, DOSSEEK_CUR = 1, DOSSEEK_END = 2 };

int dos_open(const char* path, int mode, int* handle);       // 3Dh (mode: access in bits 0-2)
int dos_creat(const char* path, int attr, int* handle);      // 3Ch: create or truncate
int dos_creatnew(const char* path, int attr, int* handle);   // 5Bh: DOSERR_EXISTS if it exists
// 5Ah: a new file with a unique name in the directory dir (which ends in "\" or is
// empty for the current one); the full DOS path is written to path (>= 128 bytes).
int dos_creattemp(const char* dir, int attr, char* path, int* handle);
int dos_read(int handle, void* buf, unsigned count, unsigned* done);   // 3Fh
int dos_write(int handle, const void* buf, unsigned count, unsigned* done);  // 40h;
                                                 // count 0 sets the file's size to the position
int dos_lseek(int handle, long offset, int whence, long* pos);  // 42h
int dos_close(int handle);                       // 3Eh
// 0Dh: the bytes written to every open file and not yet handed to the host reach it
// (writes of blocks are gathered; every other service does this for itself).
void dos_diskreset();
// The same from the fatal-signal path (dos_sigcleanup), unless it came in the middle of
// gathering.
void dos_sigflush();
int dos_dup(int handle, int* newhandle);         // 45h
int dos_dup2(int handle, int target);            // 46h: target now refers to handle's file
int dos_getftime(int handle, unsigned* date, unsigned* time);  // 5700h
int dos_setftime(int handle, unsigned date, unsigned time);    // 5701h
// 4400h: device information word: bit 7 set for a device (bit 0 console input, bit 1
// console output, bit 2 NUL); for a file the drive number (0 = A) in bits 0-5.
int dos_ioctl_getinfo(int handle, unsigned* info);

// For load and execute: the host file descriptor behind a handle, for a child's
// standard input/output; -1 for the console or a handle that is not open (the child
// gets the terminal), -2 for the other devices (NUL, AUX, PRN: give it /dev/null).
int dos_hostfd(int handle);

// A buffered C stream over a DOS handle (for programs that read and write files with
// stdio): fopen's mode letters r, w, a, r+, w+, a+, with "b" for binary ("t", or no
// letter, is text). A text stream translates as DOS's C library does: "\n" is written
// as CR LF, CR LF reads as "\n", Ctrl+Z ends the file for reading, and appending first
// takes away a Ctrl+Z that ends the file. Positions inside a text stream being read are
// not exact (translation changes the count; rewinding is), so a program that seeks to
// remembered places opens in binary. A binary stream passes every byte. Null on failure, with the DOS error in
// *err when err is not null. fclose() closes the handle.
FILE* dos_fopen(const char* path, const char* mode, int* err);

// ---------------------------------------------------------------------------
// The 640 KB of conventional memory. A segment stands for arena + segment * 16; the
// blocks are real memory control blocks in the arena, one paragraph before the block.
int dos_allocmem(unsigned paragraphs, unsigned* segment, unsigned* largest);  // 48h
int dos_freemem(unsigned segment);                                            // 49h
int dos_setblock(unsigned segment, unsigned paragraphs, unsigned* largest);   // 4Ah
uint8_t* dos_segptr(unsigned segment);           // arena + segment * 16
unsigned dos_ptrseg(const void* p);              // the segment of a pointer into the arena, or 0
unsigned dos_pspseg();                           // 62h: the program's own segment
unsigned dos_firstmcb();                         // the segment of the chain's first block
// The arena is the session's: a program started on the machine takes its block from
// what its parent left free (dos_sessionchild() is then 1). Load and execute notes the
// start and the end of a child; at its end what the child held is given back unless it
// stayed resident (31h, 27h), whose blocks stay for the rest of the session.
int dos_sessionchild();
void dos_startchild();
void dos_endchild(int stayed);
// A program that runs another overlaid lends it its memory: dos_lendmem gives back
// every block this program owns (its own prefix's block included), so that the child
// started next finds them free; dos_retakemem takes them again, where they were, once
// the child has ended. 1 when every block was taken again (a block that a program
// which stayed resident holds meanwhile stays its own), else 0; 1 with nothing lent.
void dos_lendmem();
int dos_retakemem();
// A DOS program reading a line from the console (21h 0Ah, 3Fh on CON): the screen row
// and column where its input began and the program's name (up to 8 characters, as its
// memory block names it), kept in the session's DOS data area so that a resident
// handler of any program of the session tells a program's own line from the DOS
// prompt. A null name: no line is being read. dos_getlineinput: 1 while one is, its
// place and name (name holds 9 bytes).
void dos_setlineinput(int row, int col, const char* name);
int dos_getlineinput(int* row, int* col, char* name);
// The environment entry that gives a child the session's arena ("" when it is private).
std::string dos_arenaenv();

unsigned bios_memsize();                         // interrupt 12h: 640 (KB)
unsigned bios_machineid();                       // the byte at F000:FFFE: FCh, an AT

// ---------------------------------------------------------------------------
// Version: 30h, AX = major in the low byte, minor in the high byte (3.30 unless the
// DOSVER setting says otherwise; "2.11" gives DOS 2 behaviour).
unsigned dos_version();
int dos_major();                                 // the low byte of dos_version()
// The country's case map (the routine function 38h points to): a character of code page
// 437 in upper case as DOS folds names (ü -> Ü, â -> A); others as they are.
int dos_casemap(int c);

// The host's errno behind the last failure the kernel turned into a DOS error, 0 when
// there was none since it was last taken; taking it clears it (so that a later failure
// for other reasons is not explained by it).
int dos_takeerrno();

// What this DOS calls itself before its version number, wherever it says it: VER, and
// the prompt's $v ("DOS Version  3.30 ", the major number in two columns).
inline constexpr char DOS_VERSIONTEXT[] = "DOS Version ";

// ---------------------------------------------------------------------------
// Interrupt vectors (25h set, 35h get). Vectors 23h (Ctrl-Break) and 24h (critical
// error) have typed handlers; a null handler means DOS's default: for 23h go on, for
// 24h the question "Abort, Retry, Fail?" on the console. Vectors are per program: a
// program started on the machine begins with the defaults.
enum { CRIT_IGNORE = 0, CRIT_RETRY = 1, CRIT_ABORT = 2, CRIT_FAIL = 3 };
// code: the DOS critical-error code (0 write-protected, 2 drive not ready, 10 write
// fault, 11 read fault, 12 general failure ...), DI's low byte; drive: 0 = A; flags:
// AH as DOS gives it (bit 0 a write, bits 1-2 the disk area, bit 3 FAIL allowed, bit 4
// RETRY allowed, bit 5 IGNORE allowed, bit 7 clear for a disk error). Returns CRIT_*.
using dos_crithandler = int (*)(int code, int drive, int flags);
// Returns non-zero to end the program, 0 to go on.
using dos_breakhandler = int (*)();
using dos_vector = void (*)();                   // any other vector, stored and given back

dos_crithandler dos_getvect24();
void dos_setvect24(dos_crithandler handler);
dos_breakhandler dos_getvect23();
void dos_setvect23(dos_breakhandler handler);
dos_vector dos_getvect(int number);              // the generic table (23h and 24h included,
void dos_setvect(int number, dos_vector v);      //   as the typed pointers converted)

// DOS's own critical-error handler: the question on the console ("Abort, Retry,
// Fail?"), its answer as CRIT_*. For a handler that asks and then decides itself.
int dos_critquestion(int code, int drive, int flags);

// Run the Ctrl-Break handler (what DOS does when it meets Ctrl-C in console input);
// returns its answer.
int dos_ctrlbreak();

// ---------------------------------------------------------------------------
// Time and date on the machine's clock: the host clock plus an offset that setting the
// time or date changes (the host clock is never touched); the offset is shared by
// the programs of one machine session.
void dos_gettime(int* hours, int* minutes, int* seconds, int* hundredths);  // 2Ch
int dos_settime(int hours, int minutes, int seconds, int hundredths);       // 2Dh: 0 or FFh
void dos_getdate(int* year, int* month, int* day, int* weekday);            // 2Ah
int dos_setdate(int year, int month, int day);                              // 2Bh: 0 or FFh

// ---------------------------------------------------------------------------
// 29h: parse a file name into a 37-byte file control block (drive byte, 8-byte name,
// 3-byte extension, blank-padded, "*" expanded to "?"). flags as AL: bit 0 skip leading
// separators, bit 1 keep the drive byte if none given, bit 2 keep the name, bit 3 keep
// the extension. *end (if not null) points after what was parsed. Returns AL: 0 no
// wild cards, 1 wild cards, FFh invalid drive.
int dos_parsefcb(const char* text, int flags, uint8_t* fcb, const char** end);

// ---------------------------------------------------------------------------
// The state DOS keeps system-wide (current drive, each drive's current directory, the
// clock offset, the drive table and volume labels) is shared by the programs of one
// machine session. The first program creates it (a file with no name, which the
// programs it starts open as /proc/PID/fd/N, so that nothing is left behind however it
// ends; or the file that the DOSSTATE setting names); programs it starts are given it in
// DOSSTATE.
//
// For load and execute: the host environment entries ("NAME=value") a child needs, on
// top of the machine's other settings, to join this session.
std::vector<std::string> dos_childenv();
// For load and execute: read the shared state again after a child has returned (the
// child may have changed drive, directory or clock).
void dos_reloadstate();
// This program began its machine session (it did not join one through DOSSTATE).
bool dos_sessionfirst();
// For a program's fatal-signal path (SIGTERM, SIGHUP, SIGSEGV ...): take the state's file
// away when this program made it under the name DOSSTATE gave, as a normal end does.
// Async-signal-safe (one unlink).
void dos_sigcleanup();
// The host directory that stands for the current DOS directory of the current drive
// (a child program starts there); "" when it has none (a floppy with no diskette).
std::string dos_hostcwd();
