// The shell's layer over DOS, with the critical-error handling, the valid-drive table
// and the path utilities.
#include "dos/dos.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "dos/text.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "dos/syserr.h"

// Wraps the DOS calls so that a critical error becomes an ordinary result the shell can ask the
// user about. While a call runs, criterr only notes the code and sets critflag to 3; rt then
// records the failure as _OSERR 83 and lowers critflag to 1, and critmsg puts the question or
// message on the screen. Most wrappers run their call and rt inside dosretry and return a cancel
// or failure value when it reports that the user gave up. drvinit has to fill the drive table
// before the drive checks mean anything. The path functions at the end work on strings, and
// fullpath also asks DOS for the current drive and directory.
volatile uint8_t critflag = 0;
volatile uint8_t criterrcode = 0;
int _OSERR = 0;
int _HOSTERR = 0;
// One entry per letter, A at index 0, nonzero when the drive can be used. Until drvinit has run,
// drvvalid refuses every letter and driveok refuses B.
uint8_t drivetable[26];

namespace {

dos_crithandler savedvector = nullptr;
// Tells whether savedvector holds the handler to be put back.
bool hooked = false;
// dosgetcwd returns this buffer, so its next call overwrites the earlier result.
char cwdbuf[70];

int drivenum(int letter) { return upper(letter) - 'A' + 1; }   // A = 1

// What the run time does after each DOS call: a call during which criterr ran counts as
// failed with _OSERR 83, and critflag goes from 3 to 1.
int rt(int err) {
    int host = dos_takeerrno();
    if (critflag == 3) {
        _OSERR = 83;
        _HOSTERR = 0;
        critflag = 1;
        return 83;
    }
    // A successful call leaves the old codes in place, so they describe the last failure and not
    // the last call. dosreasonclear resets them before an operation whose reason will be asked
    // for.
    if (err) {
        _OSERR = err;
        _HOSTERR = host;
    }
    return err;
}

// The message lines for each critical-error code.
const char* const kLines[14][3] = {
    {"You are trying to write on a protected diskette.",
     "Remove the tape over the notch, or insert a writable diskette.", nullptr},
    {"Unknown unit.", nullptr, nullptr},
    {"The drive isn't ready.  If it's a diskette drive, chances are",
     "there's no diskette in the drive, or the latch isn't secured.", nullptr},
    {"Unknown command.", nullptr, nullptr},
    {"There was a data error on the drive.  If the problem persists,",
     "change the diskette or, if it's a fixed disk, have it serviced.", nullptr},
    {"Bad req struct len.", nullptr, nullptr},
    {"There was a seek error on the drive.  If the problem persists,",
     "change the diskette or, if it's a fixed disk, have it serviced.", nullptr},
    {"Unknown media type.", nullptr, nullptr},
    {"A sector was not found on the drive.  If the problem persists,",
     "change the diskette or, if it's a fixed disk, have it serviced.", nullptr},
    {"The printer is out of paper or is not ready to print.", nullptr, nullptr},
    {"There was a write fault on the drive.  If the problem persists,",
     "change the diskette or, if it's a fixed disk, have it serviced.", nullptr},
    {"There was a read fault on the drive.  If the problem persists,",
     "change the diskette or, if it's a fixed disk, have it serviced.", nullptr},
    {"General failure.", nullptr, nullptr},
    {"Unknown critical error.", nullptr, nullptr},
};

// The quiet handler of the drive probe: notes the error and fails the call.
bool probefault = false;
// Failing a call from the handler exists only from DOS 3 on. Under DOS 2 the error is ignored and
// the call may look successful, so the fault is also kept in probefault.
int quietcrit(int, int, int) {
    probefault = true;
    return dos_major() >= 3 ? CRIT_FAIL : CRIT_IGNORE;
}

}  // namespace

// ---------------------------------------------------------------------------
// The guard.
int driveok(const char* path) {
    // On a machine with one diskette drive DOS uses that drive for B as well and asks for a change
    // of diskettes, so B is stopped here when drvinit left it out. Other letters, paths without a
    // drive and a null path pass.
    if (path && (path[0] == 'B' || path[0] == 'b') && path[1] == ':' && !drivetable[1])
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Critical errors.
int criterr(int code, int, int) {
    // This runs in the middle of a DOS call, so it does no more than leave notes; the user is
    // asked after the call has returned.
    criterrcode = static_cast<uint8_t>(code);
    critflag = 3;
    return dos_major() >= 3 ? CRIT_FAIL : CRIT_IGNORE;
}

int crithook(int install) {
    if (install) {
        // The old handler is saved on the first install only. A second install would otherwise
        // save criterr as the handler to restore.
        if (!hooked) {
            savedvector = dos_getvect24();
            hooked = true;
        }
        dos_setvect24(criterr);
    } else if (hooked) {
        dos_setvect24(savedvector);
        hooked = false;
    }
    return 0;
}

namespace {

int (*critaskfn)(const char* const* lines, int retry) = nullptr;

int ask(const char* const* lines, int retry) {
    // Before setcritask has supplied a function the answer is 0, which critmsg takes as cancel.
    return critaskfn ? critaskfn(lines, retry) : 0;
}

void tell(const char* text) {
    const char* lines[] = {text, nullptr};
    ask(lines, 0);
}

}  // namespace

void setcritask(int (*fn)(const char* const* lines, int retry)) {
    critaskfn = fn;
}

// Returns 1 when an error is waiting to be reported. A flag still at 3 means rt has not run since
// the handler did, so it is run here with no error of its own to bring critflag to 1 and _OSERR to
// 83.
int critpending() {
    if (critflag == 1)
        return 1;
    if (critflag == 0) {
        tell("No error has occurred - ignore this message.");
        return 0;
    }
    rt(0);
    return 1;
}

// Returns 1 to try again and 0 to give up. With no error pending it returns 1 even when retryok is
// 0.
int critmsg(int retryok) {
    if (!critpending())
        return 1;
    if (_OSERR != 83)
        tell("_OSERR");
    // Six entries are just enough: up to three text lines, the blank line, the closing sentence
    // and the null pointer.
    const char* lines[6];
    int n = 0;
    // Codes beyond the table share its last entry, the unknown error.
    int code = criterrcode > 13 ? 13 : criterrcode;
    for (int i = 0; i < 3 && kLines[code][i]; ++i)
        lines[n++] = kLines[code][i];
    lines[n++] = "";
    if (retryok) {
        lines[n++] = "Do you want to retry or cancel the operation?";
        lines[n] = nullptr;
        return ask(lines, 1) ? 1 : 0;
    }
    lines[n++] = "The operation will be cancelled.";
    lines[n] = nullptr;
    ask(lines, 0);
    return 0;
}

int critcancel() { return critmsg(0); }

// ---------------------------------------------------------------------------
// Drives and directories.
char* dosgetcwd(int drive) {
    int err = 0;
    cwdbuf[0] = '\\';
    // DOS gives the directory without its leading backslash, so that is put in first. Drive number
    // 0 would mean the current drive; 27 makes a character below A fail instead.
    if (dosretry([&] { err = rt(dos_getcwd(drivenum(drive) > 0 ? drivenum(drive) : 27, cwdbuf + 1)); })) {
        // A cancel gives "." and a DOS error gives an empty string. fullpath accepts both and then
        // builds the path from the root.
        std::strcpy(cwdbuf, ".");
        return cwdbuf;
    }
    if (err) {
        cwdbuf[0] = 0;
        return cwdbuf;
    }
    for (char* p = cwdbuf; *p; ++p)
        *p = static_cast<char>(upper(static_cast<unsigned char>(*p)));
    return cwdbuf;
}

int doschdir(const char* path) {
    if (!driveok(path)) {
        critflag = 0;
        return -1;
    }
    int err = 0;
    if (dosretry([&] { err = rt(dos_chdir(path)); }))
        return DOSCANCELLED;
    return err == 3 ? -1 : 0;
}

int dosgetdrive() {
    int d = 0;
    // The call has no error code, but rt still has to run to pick up a critical error raised
    // during it.
    if (dosretry([&] { d = dos_getdrive(); rt(0); }))
        return 'A';
    return 'A' + d;
}

int dossetdrive(int drive) {
    int count = 0;
    if (dosretry([&] { count = dos_setdrive(upper(drive) - 'A'); rt(0); }))
        return 'A';
    // DOS answers with the number of drive letters, so a count of 5 gives E.
    return 'A' - 1 + count;
}

int doslastdrive() {
    int cur = dosgetdrive();
    // The search starts one above the reported letter because the loop steps down before it tries.
    // With a count of 5, d starts at F and E is tried first.
    int d = dossetdrive(cur) + 1;
    if (d < 'A' || d > 'Z' + 1)
        d = 'Z' + 1;
    for (;;) {
        if (d <= 'A')
            syserr("can't find last drive");
        --d;
        dossetdrive(d);
        // Selecting a drive that does not exist leaves the current one unchanged, so reading the
        // drive back shows whether the letter is real. The caller's drive is selected again before
        // returning.
        if (dosgetdrive() == d) {
            dossetdrive(cur);
            return d;
        }
    }
}

void drvinit() {
    std::memset(drivetable, 0, sizeof drivetable);
    unsigned eq = bios_equipment();
    // Bit 0 says that diskette drives are present and bits 6 and 7 hold their number less one: 41h
    // gives 1 + 1 = 2 drives.
    int floppies = (eq & 1) ? static_cast<int>((eq >> 6) & 3) + 1 : 0;
    // A and B are taken on the equipment list's word, as long as DOS knows the letter.
    int fixed;
    drivetable[0] = dos_major() < 3 || dos_ioctl_removable(1, &fixed) != DOSERR_DRIVE;
    // B is left out when there is exactly one diskette drive, even though DOS knows the letter.
    drivetable[1] = floppies != 1 && (dos_major() < 3 || dos_ioctl_removable(2, &fixed) != DOSERR_DRIVE);
    int last = doslastdrive();
    dos_crithandler old = dos_getvect24();
    // The quiet handler is in place only for the probe, so a drive that is not ready is marked
    // unusable without a question to the user.
    dos_setvect24(quietcrit);
    for (int d = 'C'; d <= last; ++d) {
        probefault = false;
        unsigned ax = dos_diskfree(d - 'A' + 1, nullptr, nullptr, nullptr);
        drivetable[d - 'A'] = ax != 0xFFFF && !probefault;
    }
    dos_setvect24(old);
    // Drops any error noted before or during the probe, so that it is not reported against a later
    // operation.
    critflag = 0;
}

int drvvalid(int drive) {
    int d = upper(drive);
    return d >= 'A' && d <= 'Z' && drivetable[d - 'A'];
}

int dosremovable(int drive) {
    if (!drvvalid(drive))
        return 0;
    int d = upper(drive);
    // DOS 2 cannot be asked whether a disk is removable, so other letters are judged by cluster
    // size: 2 sectors of 512 bytes make 1024 and count as removable, 4 make 2048 and do not.
    if (dos_major() < 3) {
        if (d == 'A' || d == 'B')
            return 1;
        long fb, tb, cb;
        if (dosdiskfree(drive, &fb, &tb, &cb) != 0)
            return 0;
        return cb <= 1024 ? 1 : 0;
    }
    // Starting at 1 makes a call that sets nothing count as not removable.
    int fixed = 1, err = 0;
    if (dosretry([&] { err = rt(dos_ioctl_removable(drivenum(d), &fixed)); }))
        return 0;
    return !err && fixed == 0 ? 1 : 0;
}

int dosdiskfree(int drive, long* freebytes, long* totalbytes, long* clusterbytes) {
    unsigned ax = 0, bx = 0, cx = 0, dx = 0;
    int dn = drivenum(drive);
    if (dosretry([&] {
            // A character below A gets the invalid-drive answer here, because DOS would take
            // number 0 as the current drive.
            ax = dn > 0 ? dos_diskfree(dn, &bx, &cx, &dx) : 0xFFFF;
            rt(0);
        }))
        return DOSCANCELLED;
    if (ax == 0xFFFF)
        return -1;
    // The registers hold sectors per cluster in ax, free clusters in bx, bytes per sector in cx
    // and all clusters in dx. With ax 2, cx 512 and bx 100 a cluster is 1024 bytes and 102400
    // bytes are free. The products are formed in 32 bits; 64 sectors of 512 bytes with 65535
    // clusters give 2147450880, which still fits a signed 32-bit long.
    uint32_t per = static_cast<uint32_t>(ax & 0xFFFF) * static_cast<uint32_t>(cx & 0xFFFF);
    if (clusterbytes) *clusterbytes = per;
    if (freebytes) *freebytes = static_cast<uint32_t>(bx & 0xFFFF) * per;
    if (totalbytes) *totalbytes = static_cast<uint32_t>(dx & 0xFFFF) * per;
    return 0;
}

// ---------------------------------------------------------------------------
// Attributes.
namespace {

// The result rule of 43h: under DOS 3 any error; under DOS 2 only AL = 2, 3 or 5.
bool attrfailed(int err) {
    // A critical error counts as a failure under either version, so it is tested before the DOS 2
    // rule, which would let 83 through.
    if (err == 83)
        return true;
    if (dos_major() >= 3)
        return err != 0;
    return err == 2 || err == 3 || err == 5;
}

}  // namespace

int getmode(const char* path, int* attr) {
    if (!driveok(path)) {
        critflag = 0;
        return -1;
    }
    int err = 0, a = 0;
    if (dosretry([&] { err = rt(dos_getattr(path, &a)); }))
        return DOSCANCELLED;
    if (attrfailed(err))
        return -1;
    // A null attr is allowed; dos::access uses it to test only that the path exists.
    if (attr)
        *attr = a;
    return 0;
}

int setmode(const char* path, int attr) {
    if (!driveok(path)) {
        critflag = 0;
        return -1;
    }
    int err = 0;
    if (dosretry([&] { err = rt(dos_setattr(path, attr)); }))
        return DOSCANCELLED;
    return attrfailed(err) ? -1 : 0;
}

int dos::access(const char* path, int mode) {
    if (mode != 0)
        syserr("access - bad mode");
    int r = getmode(path, nullptr);
    if (r == 0 || r == DOSCANCELLED)
        return r;
    return -1;
}

// ---------------------------------------------------------------------------
// Memory.
long dosmem(long* largest) {
    unsigned seg = 0, big = 0;
    int err = 0;
    // The request for FFFFh paragraphs is meant to fail: with error 8 DOS also returns the size of
    // the largest free block. A size of 9000h paragraphs gives 36864 * 16 = 589824 bytes. The
    // return value is a different figure, the machine's total memory from the BIOS.
    if (dosretry([&] { err = rt(dos_allocmem(0xFFFF, &seg, &big)); }))
        syserr("System failure.");
    if (err == 0) {
        // Cannot happen with 640 KB, but give the block back all the same.
        dos_freemem(seg);
        big = 0xFFFF;
    } else if (err != 8)
        syserr("Internal error - memory allocation");
    if (largest)
        *largest = static_cast<long>(big & 0xFFFF) * 16;
    return static_cast<long>(bios_memsize()) * 1024;
}

void* dosalloc(unsigned size) {
    // Adds 16 and not 15, so there is at least one byte beyond size and a request for 0 still gets
    // a paragraph: 15 bytes take one paragraph, 16 take two.
    unsigned long paras = (static_cast<unsigned long>(size) + 16) / 16;
    if (paras > 0xFFFF)
        return nullptr;
    unsigned seg = 0, big = 0;
    int err = 0;
    if (dosretry([&] { err = rt(dos_allocmem(static_cast<unsigned>(paras), &seg, &big)); }))
        return nullptr;
    return err ? nullptr : dos_segptr(seg);
}

int dosfree(void* block) {
    unsigned seg = dos_ptrseg(block);
    int err = 0;
    // Segment 0 is not passed to DOS; it gets error 9, the DOS code for an invalid memory block.
    if (dosretry([&] { err = rt(seg ? dos_freemem(seg) : 9); }))
        return -1;
    return err ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Files.
int dosgetftime(int handle, uint16_t* date, uint16_t* time) {
    unsigned d = 0, t = 0;
    int err = 0;
    // Cancel and failure both return -1 here, and the caller's date and time are then left
    // untouched.
    if (dosretry([&] { err = rt(dos_getftime(handle, &d, &t)); }) || err)
        return -1;
    if (date) *date = static_cast<uint16_t>(d);
    if (time) *time = static_cast<uint16_t>(t);
    return 0;
}

int dossetftime(int handle, unsigned date, unsigned time) {
    int err = 0;
    if (dosretry([&] { err = rt(dos_setftime(handle, date & 0xFFFF, time & 0xFFFF)); }) || err)
        return -1;
    return 0;
}

int dosopen(const char* path, int mode, int perm) {
    if (!driveok(path)) {
        critflag = 0;
        return -1;
    }
    int acc = (mode & O_ACCMODE) == O_WRONLY ? DOSOPEN_WRITE
            : (mode & O_ACCMODE) == O_RDWR   ? DOSOPEN_RDWR
                                             : DOSOPEN_READ;
    // The attribute matters only when the call creates the file; without the owner's write
    // permission the new file is read-only.
    int attr = (perm & S_IWUSR) ? 0 : DOSATTR_RDONLY;
    int h = -1, err = 0;
    if (dosretry([&] {
            if (mode & O_CREAT) {
                if (mode & O_EXCL)
                    err = dos_creatnew(path, attr, &h);
                else if (mode & O_TRUNC)
                    err = dos_creat(path, attr, &h);
                else {
                    // Without O_EXCL or O_TRUNC an existing file must keep its contents, so it is
                    // opened first and created only when DOS says it is not there.
                    err = dos_open(path, acc, &h);
                    if (err == DOSERR_NOFILE)
                        err = dos_creat(path, attr, &h);
                }
            } else {
                err = dos_open(path, acc, &h);
                // A DOS open cannot empty a file, but a write of zero bytes cuts it at the current
                // position, which is 0 right after opening. A handle opened for reading cannot do
                // this and is left out.
                if (!err && (mode & O_TRUNC) && acc != DOSOPEN_READ) {
                    unsigned done;
                    err = dos_write(h, "", 0, &done);
                    if (err) {
                        dos_close(h);
                        h = -1;
                    }
                }
            }
            err = rt(err);
            // A critical error can be noted although DOS gave out a handle. It is closed here,
            // since a retry would open another and lose this one.
            if (err && h >= 0 && critflag) {
                dos_close(h);
                h = -1;
            }
        })) {
        if (h >= 0)
            dos_close(h);
        return DOSCANCELLED;
    }
    if (err)
        return -1;
    // Appending is one seek to the end at opening; later writes simply go on from the handle's
    // position.
    if (mode & O_APPEND)
        dos_lseek(h, 0, DOSSEEK_END, nullptr);
    return h;
}

int dosclose(int handle) {
    int err = 0;
    if (dosretry([&] { err = rt(dos_close(handle)); }))
        return DOSCANCELLED;
    return err ? -1 : 0;
}

int doswholenew(const char* target, int like) {
    if (!driveok(target)) {
        critflag = 0;
        return -1;
    }
    int handle = -1, err = 0;
    if (dosretry([&] { err = rt(dos_creatwhole(target, like, &handle)); }))
        return DOSCANCELLED;
    return err ? -1 : handle;
}

// Takes the handle that doswholenew returned for the same target. This function closes the handle
// itself only after a cancel.
int doswholeput(int handle, const char* target, int flags) {
    int err = 0;
    // After RETRY the same handle is put again; after CANCEL the new file goes.
    if (dosretry([&] { err = rt(dos_putwhole(handle, target, flags)); })) {
        dos_close(handle);
        return DOSCANCELLED;
    }
    return err ? -1 : 0;
}

int doswholesave(int handle, const char* target) { return doswholeput(handle, target, DOSWHOLE_SYNC); }

int doswholesync() {
    int err = 0;
    if (dosretry([&] { err = rt(dos_syncwhole()); }))
        return DOSCANCELLED;
    return err ? -1 : 0;
}

int dosread(int handle, void* buf, unsigned count) {
    int err = 0;
    unsigned done = 0;
    if (dosretry([&] { err = rt(dos_read(handle, buf, count, &done)); }))
        return DOSCANCELLED;
    return err ? -1 : static_cast<int>(done);
}

int doswrite(int handle, const void* buf, unsigned count) {
    // The run time's write of nothing writes nothing (DOS would cut the file there).
    if (count == 0)
        return dos_ioctl_getinfo(handle, nullptr) ? -1 : 0;
    int err = 0;
    unsigned done = 0;
    if (dosretry([&] { err = rt(dos_write(handle, buf, count, &done)); }))
        return DOSCANCELLED;
    return err ? -1 : static_cast<int>(done);
}

int dosrename(const char* oldpath, const char* newpath) {
    // Both names are checked before DOS is called, so a refused drive in either leaves the old
    // file as it was.
    if (!driveok(oldpath) || !driveok(newpath)) {
        critflag = 0;
        return -1;
    }
    int err = 0;
    if (dosretry([&] { err = rt(dos_rename(oldpath, newpath)); }))
        return DOSCANCELLED;
    return err ? -1 : 0;
}

namespace {

// The common body of the calls that take one path: f receives the path and returns a DOS error
// code, 0 for success. The caller sees 0, -1 or DOSCANCELLED.
template <class F>
int pathcall(const char* path, F f) {
    if (!driveok(path)) {
        critflag = 0;
        return -1;
    }
    int err = 0;
    if (dosretry([&] { err = rt(f(path)); }))
        return DOSCANCELLED;
    return err ? -1 : 0;
}

}  // namespace

int dosmkdir(const char* path) { return pathcall(path, dos_mkdir); }
int dosrmdir(const char* path) { return pathcall(path, dos_rmdir); }
int dosunlink(const char* path) { return pathcall(path, dos_unlink); }

FILE* dosfopen(const char* path, const char* mode) {
    if (!driveok(path)) {
        critflag = 0;
        return nullptr;
    }
    FILE* fp = nullptr;
    int err = 0;
    if (dosretry([&] {
            fp = dos_fopen(path, mode, &err);
            rt(err);
            // A stream obtained while a critical error was noted is closed before any retry opens
            // another. Refusal, failure and cancel all come back as null.
            if (fp && critflag) {
                fclose(fp);
                fp = nullptr;
            }
        }))
        return nullptr;
    return fp;
}

// ---------------------------------------------------------------------------
// Time of day.
long dostime() {
    int h, m, s, hs;
    dos_gettime(&h, &m, &s, &hs);
    // Hundredths of a second since midnight: 1:02:03.04 gives (62 * 60 + 3) * 100 + 4 = 372304.
    // The count starts again at midnight, so a difference taken across it is negative.
    return ((static_cast<long>(h) * 60 + m) * 60 + s) * 100 + hs;
}

void dosgettime(int* hours, int* minutes, int* seconds, int* hundredths) {
    dos_gettime(hours, minutes, seconds, hundredths);
}

// ---------------------------------------------------------------------------
// Paths.
char* dos::basename(char* path) {
    // The result points into path and is empty after a trailing separator. A forward slash does
    // not count as a separator here.
    char* r = path;
    for (char* p = path; *p; ++p)
        if (*p == ':' || *p == '\\')
            r = p + 1;
    return r;
}

const char* dos::basename(const char* path) {
    return dos::basename(const_cast<char*>(path));
}

void dosreasonclear() {
    _OSERR = _HOSTERR = 0;
    dos_takeerrno();
}

const char* dosreason() {
    static char text[64];
    // The host's error is more exact than the DOS code and is used first. The text is in a static
    // buffer that the next such call overwrites; null means there are no words for the error.
    int host = _HOSTERR ? _HOSTERR : dos_takeerrno();
    if (host) {
        // The host's own words, begun in lower case to follow "Can't write ...: ".
        std::snprintf(text, sizeof text, "%s", std::strerror(host));
        text[0] = static_cast<char>(dos::lower(static_cast<unsigned char>(text[0])));
        return text;
    }
    switch (_OSERR) {
    case DOSERR_NOFILE: return "file not found";
    case DOSERR_NOPATH: return "path not found";
    case DOSERR_NOHANDLES: return "too many open files";
    case DOSERR_ACCESS: return "access denied";
    case DOSERR_DRIVE: return "invalid drive";
    case DOSERR_WRITEPROT: return "write-protected disk";
    case DOSERR_NOTREADY: return "drive not ready";
    case DOSERR_WRITEFAULT: return "write fault";
    default: return nullptr;
    }
}

// Letters above 7Fh are paired by their DOS character codes and not by the locale. Callers pass
// the character as unsigned, since a negative value would match no case.
int dos::lower(int c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    switch (c) {
    case 0x80: return 0x87;   // Ç
    case 0x8E: return 0x84;   // Ä
    case 0x8F: return 0x86;   // Å
    case 0x90: return 0x82;   // É
    case 0x92: return 0x91;   // Æ
    case 0x99: return 0x94;   // Ö
    case 0x9A: return 0x81;   // Ü
    case 0xA5: return 0xA4;   // Ñ
    default: return c;
    }
}

// Makes an absolute path in capitals by joining drive, directory and name and then resolving the
// dots. With C:\A\B current, "..\x.txt" becomes C:\A\B\..\X.TXT; ".." removes B and the result is
// C:\A\X.TXT. The file does not have to exist, and out must hold FULLPATHLEN bytes.
void fullpath(const char* path, char* out) {
    char copy[100];
    std::snprintf(copy, sizeof copy, "%s", path ? path : "");
    char *drv, *dir, *name;
    pathsplit(copy, &drv, &dir, &name);

    char res[FULLPATHLEN + 80];
    size_t n = 0;
    int letter = *drv ? upper(static_cast<unsigned char>(*drv)) : dosgetdrive();
    res[n++] = static_cast<char>(letter);
    res[n++] = ':';
    res[n] = 0;
    if (std::strcmp(dir, ".") == 0)
        dir += 1;
    else if (dir[0] == '.' && dir[1] == '\\')
        dir += 2;
    auto add = [&](const char* s) {
        size_t l = std::strlen(s);
        if (n + l >= sizeof res)
            l = sizeof res - 1 - n;
        std::memcpy(res + n, s, l);
        n += l;
        res[n] = 0;
    };
    // A relative directory starts from the current directory of the named drive, since DOS keeps
    // one for each drive.
    if (dir[0] != '\\') {
        add(dosgetcwd(letter));
        if (n == 0 || res[n - 1] != '\\')
            add("\\");
    }
    add(dir);
    if (n == 0 || res[n - 1] != '\\')
        add("\\");
    add(name);
    for (size_t i = 0; i < n; ++i)
        res[i] = static_cast<char>(upper(static_cast<unsigned char>(res[i])));

    // Join the components again: "." dropped, ".." dropping the directory before it.
    const char* parts[80];
    int np = 0;
    char* save = nullptr;
    // The split starts behind the drive and colon, and strtok_r skips doubled backslashes. The
    // parts point into res, so res has to stay as it is until they are copied to out.
    for (char* t = strtok_r(res + 2, "\\", &save); t; t = strtok_r(nullptr, "\\", &save)) {
        if (std::strcmp(t, ".") == 0)
            continue;
        if (std::strcmp(t, "..") == 0) {
            // At the root there is nothing left to drop, so further ".." components have no
            // effect.
            if (np > 0)
                --np;
            continue;
        }
        if (np < 80)
            parts[np++] = t;
    }
    size_t o = 0;
    out[o++] = res[0];
    out[o++] = ':';
    for (int i = 0; i < np; ++i) {
        size_t l = std::strlen(parts[i]);
        // A path that is too long loses whole components from its end; no component is cut in the
        // middle.
        if (o + 1 + l >= FULLPATHLEN)
            break;
        out[o++] = '\\';
        std::memcpy(out + o, parts[i], l);
        o += l;
    }
    // With no components left the result is the root, such as "C:\", and not a bare "C:", which
    // would mean the drive's current directory.
    if (o == 2)
        out[o++] = '\\';
    out[o] = 0;
}

// Cuts path up in place, so the caller passes a writable copy that outlives the results.
// "C:\DOS\EDIT.COM" gives "C", "\DOS" and "EDIT.COM". Parts that are missing come back as an empty
// string, not null, and a null output pointer skips that part.
void pathsplit(char* path, char** drive, char** dir, char** name) {
    // These two strings are shared by all calls, so a caller must not write through the returned
    // pointers without knowing that they lead into path.
    static char empty[1] = "";
    static char root[2] = "\\";
    for (char* p = path; *p; p++)
        if (*p == '/')
            *p = '\\';
    char* rest = path;
    char* d = empty;
    if (path[0] && path[1] == ':') {
        path[1] = 0;
        d = path;
        rest = path + 2;
    }
    char* n = rest;
    char* r = empty;
    if (char* last = strrchr(rest, '\\')) {
        n = last + 1;
        // Ending the directory at its only backslash would leave it empty and turn a root path
        // into a relative one, so the root gets its own string.
        if (last == rest) {
            r = root;
        } else {
            *last = 0;
            r = rest;
        }
    }
    if (drive)
        *drive = d;
    if (dir)
        *dir = r;
    if (name)
        *name = n;
}
