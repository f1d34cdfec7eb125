// The file operation engine: copy, delete, rename, move and attribute changes of one
// name at a time.
//
// A copy never harms what it copies onto: it writes a new file with no name in the
// destination's folder and gives it the destination's name in one step only when every
// byte and the date and time are written (and, over an old file, are on the disk); on
// any failure or signal nothing of the new file stays and the destination is as it
// was. A new file has the source's permission bits less the umask; a replaced one keeps
// its own. A move never deletes what it moves: a move onto the source itself is
// refused, an existing target goes only when the source has taken its place, and
// across drives the source goes only when the copy is on the disk and the source is
// still the file that was copied.
#include "fileops/fileengine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dir/tags.h"
#include "dos/alloc.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/beep.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "dos/syserr.h"
#include "tree/tree.h"
#include "tree/treewin.h"

ATTRSET attrset = {DOSATTR_RDONLY, 0};

namespace {

// --- small helpers -------------------------------------------------------------------

// The standard library's error number for the last DOS error, as the messages give it.
int liberrno() {
    switch (_OSERR) {
    case DOSERR_NOFILE:
    case DOSERR_NOPATH: return ENOENT;
    case DOSERR_NOHANDLES: return EMFILE;
    case DOSERR_ACCESS: return EACCES;
    case DOSERR_HANDLE: return EBADF;
    case DOSERR_NOMEM: return ENOMEM;
    case DOSERR_WRITEPROT: return EROFS;
    case DOSERR_WRITEFAULT:
    case DOSERR_READFAULT:
    case DOSERR_GENERAL: return EIO;
    default: return EINVAL;
    }
}

// A machine service that the DOS layer does not wrap, in the same retry loop: 0, -1
// (with _OSERR) or DOSCANCELLED.
template <class F>
int machcall(F call) {
    int e = 0;
    if (dosretry([&] { e = call(); }))
        return DOSCANCELLED;
    if (e) {
        _OSERR = e;
        return -1;
    }
    return 0;
}



// --- the copy ------------------------------------------------------------------------

// Everything a copy holds open, given back on every way out.
struct COPYJOB {
    int in = -1;
    int out = -1;   // the new file, with no name until it is whole
    void* buf = nullptr;

    void closein() {
        if (in >= 0)
            dosclose(in);
        in = -1;
    }
    void freebuf() {
        if (buf && dosfree(buf) != 0)
            syserr("shfile - dosfree");
        buf = nullptr;
    }
    char msg[FULLPATHLEN + 48] = "";   // what went wrong, shown once all is given back

    void say(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, sizeof msg, fmt, ap);
        va_end(ap);
    }
    // Close one of the files: 1 when closed; else the message is said (nothing after a
    // cancelled critical error). A result DOS never gives is an internal error.
    int close(int& handle, const char* which, const char* internal) {
        int r = dosclose(handle);
        handle = -1;
        if (r == -1)
            say("Error closing %s; errno = %d.", which, liberrno());
        else if (r != 0 && r != DOSCANCELLED)
            syserr(internal);
        return r == 0;
    }
    // A failed copy: nothing is left of the new file (closing it gives it up), then the
    // message.
    int fail() {
        freebuf();
        closein();
        if (out >= 0)
            dosclose(out);
        out = -1;
        if (msg[0])
            TKmessage(msg);
        return 0;
    }
};

// The copy that a move to another drive makes: the new file reaches the disk before the
// source goes, and the source is deleted only while it is the file that was copied.
int g_moving = 0;
dos_filestamp g_copied = {};   // the source as the copy found it when it opened it

// The message for a write that failed (-1) or wrote fewer bytes than asked.
void writefailed(COPYJOB& job, int r) {
    if (r == DOSCANCELLED)
        return;
    int e = r >= 0 ? ENOSPC : liberrno();
    if (e == ENOSPC)
        job.say("Insufficient disk space.");
    else if (e == EFBIG)
        job.say("Destination file too large.");
    else if (e == EIO)
        job.say("Write I/O error.");
    else
        job.say("Write error; errno = %d.", e);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The engine.

// Why a source that could not be opened is no copy: missing, a directory, the
// destination itself, or a critical error; 0 after the message, 1 when none of these
// holds (then it could not be opened).
int sourcefails(const char* src, const char* dst) {
    critflag = 0;
    if (dos::access(src, 0) != 0) {
        if (!critflag)
            TKprintf("\"%s\" doesn't exist.", src);
        return 0;
    }
    if (isdirpath(src)) {
        if (!critflag)
            TKprintf("Directory \"%s\" can't be copied.", src);
        return 0;
    }
    if (critflag)
        return 0;
    if (samefile(src, dst)) {
        TKprintf("\"%s\" can't be copied to itself.", src);
        return 0;
    }
    return critflag ? 0 : 1;
}

int filecopy(const char* src, const char* dst) {
    TKstatus("Copying...");
    // The source is opened first and then known by its handle: a file that opens exists
    // and is no directory, and its host identity tells whether the destination is the
    // same file; so its name is resolved once. Only a source that does not open is
    // looked at by name, to say why.
    COPYJOB job;
    critflag = 0;
    job.in = driveok(src) ? dosopen(src, O_RDONLY, 0) : -1;
    if (job.in == DOSCANCELLED) {
        job.in = -1;
        return 0;
    }
    if (job.in < 0) {
        job.in = -1;
        if (sourcefails(src, dst))
            job.say("Can't open \"%s\".", src);
        return job.fail();
    }
    uint16_t date = 0, time = 0;
    if (dos_handlestamp(job.in, &g_copied) == 0) {
        date = g_copied.date;
        time = g_copied.time;
    } else {
        g_copied = {};
        if (dosgetftime(job.in, &date, &time) != 0) {
            if (!critflag)
                job.say("Can't get time of \"%s\".", src);
            return job.fail();
        }
    }

    // The same file, whatever name leads to it (a link, an alias, another case): the
    // destination's host identity against the open source's.
    auto itself = [&](const dos_hostid& id) {
        if (!g_copied.ino || !dos_sameid(id, dos_hostid{g_copied.dev, g_copied.ino}))
            return false;
        TKprintf("\"%s\" can't be copied to itself.", src);
        return true;
    };
    // On a write-protected drive the new file is refused with a critical error before
    // the destination is looked at, so there the destination is looked at first.
    dos_drive drv{};
    int letter = dst[0] && dst[1] == ':' ? upper(dst[0]) - 'A' : dos_getdrive();
    critflag = 0;
    if (dos_driveinfo(letter, &drv) == 0 && drv.readonly) {
        dos_hostid id{};
        int e = 0;
        if (dosretry([&] { e = dos_fileid(dst, &id); }) || critflag || (e == 0 && itself(id)))
            return job.fail();
    }

    // The new file, beside whatever the destination's name holds, which is looked at in
    // the same step: nothing, the source itself, or a file to replace.
    critflag = 0;
    int out = doswholenew(dst, job.in);
    if (out == DOSCANCELLED || critflag)
        return job.fail();
    if (out < 0) {
        job.say("Can't create %s.", dst);
        return job.fail();
    }
    job.out = out;
    dos_hostid id{};
    int attr = 0;
    if (dos_wholetarget(job.out, &id, &attr) == 0) {
        if (itself(id))
            return job.fail();
        // A destination that cannot be written is refused before any data moves.
        if (attr & (DOSATTR_RDONLY | DOSATTR_DIR | DOSATTR_LABEL)) {
            job.say("Can't create %s.", dst);
            return job.fail();
        }
    }

    // The host copies the bytes itself where it can; else, and from wherever it stopped,
    // they go through the copy's block.
    bool copied = dos_copyrest(job.in, job.out) == 0;
    if (!copied) {
        job.buf = dosalloc(COPYBUF);
        if (!job.buf) {
            job.say("Insufficient memory for copying.");
            return job.fail();
        }
    }
    while (!copied) {
        int n = dosread(job.in, job.buf, COPYBUF);
        if (n == 0)
            break;
        if (n > 0) {
            int w = doswrite(job.out, job.buf, static_cast<unsigned>(n));
            if (w == n)
                continue;
            writefailed(job, w);
            return job.fail();
        }
        if (n == DOSCANCELLED)
            return job.fail();
        if (n != -1)
            syserr("shfile - nread");
        int e = liberrno();
        if (e == EIO)
            job.say("Read I/O error.");
        else
            job.say("Read error; errno = %d.", e);
        return job.fail();
    }

    if (!job.close(job.in, "source", "shfile - close1"))
        return job.fail();

    if (dossetftime(job.out, date, time) != 0) {
        if (!critflag)
            job.say("Can't set time of \"%s\".", dst);
        return job.fail();
    }

    // Whole, with its date and time: now it takes the destination's name, and the handle
    // is closed.
    int r = doswholeput(job.out, dst, g_moving ? DOSWHOLE_SYNC : 0);
    job.out = -1;
    if (r != 0) {
        if (r == -1 && (_OSERR == DOSERR_ACCESS || _OSERR == DOSERR_NOTSAME))
            job.say("Can't create %s.", dst);
        else if (r == -1)
            job.say("Error closing destination; errno = %d.", liberrno());
        return job.fail();
    }
    job.freebuf();
    TKstatus("Copied OK");
    return 1;
}

// A move of a file to where DOS cannot rename it (another drive): the copy, then the
// source deleted only when it is still the file the copy read. Another program may have
// saved over it, cut it short or added to it meanwhile: then both are kept.
static int copythendelete(const char* src, const char* dst) {
    g_moving = 1;
    int ok = filecopy(src, dst);
    g_moving = 0;
    if (!ok)
        return 0;
    dos_filestamp now = {};
    int r = machcall([&] { return dos_pathstamp(src, &now); });
    if (r == DOSCANCELLED)
        return 0;
    if (r != 0 || !dos_samestamp(now, g_copied)) {
        TKprintf("\"%s\" changed while it was moved; both are kept.", src);
        return 0;
    }
    return filedel(src, nullptr);
}

// A drive line of the drive list (a letter and a colon) names no file or folder: DOS
// would take the drive's current folder for it.
static int drivename(const char* path) {
    return std::strlen(path) == 2 && path[1] == ':';
}

int filedel(const char* path, const char*) {
    TKstatus("Deleting...");
    if (drivename(path)) {
        TKprintf("Can't delete \"%s\".", path);
        return 0;
    }
    critflag = 0;
    int dir = isdirpath(path);
    if (critflag)
        return 0;
    if (dir)
        return removedir(path);   // which tells the tree
    int r = dosunlink(path);
    if (r == DOSCANCELLED)
        return 0;
    if (r == -1) {
        TKprintf("Can't delete \"%s\".", path);
        return 0;
    }
    if (r != 0)
        syserr("shfile - unlink");
    TKstatus("Deleted OK");
    return 1;
}

int fileren(const char* src, const char* dst) {
    TKstatus("Renaming...");
    if (drivename(src)) {
        TKprintf("Can't rename \"%s\".", src);
        return 0;
    }
    if (!renmove(src, dst))
        return 0;
    TKstatus("Renamed OK");
    return 1;
}

int filemove(const char* src, const char* dst) {
    TKstatus("Moving...");
    if (drivename(src)) {
        TKprintf("Can't move \"%s\".", src);
        return 0;
    }
    critflag = 0;
    if (samefile(src, dst)) {
        TKprintf("\"%s\" can't be moved onto itself.", src);
        return 0;
    }
    if (critflag)
        return 0;
    int e = dos::access(dst, 0);
    if (e == DOSCANCELLED)
        return 0;
    if (e == 0) {
        int targetdir = isdirpath(dst);
        int srcdir = critflag ? 0 : isdirpath(src);
        if (critflag)
            return 0;
        if (!targetdir && !srcdir) {
            // The old target goes only as the source takes its name, in one step; where
            // that cannot be (another drive), the copy replaces it only when whole.
            int r = machcall([&] { return dos_replace(src, dst); });
            if (r == DOSCANCELLED)
                return 0;
            if (r != 0) {
                int attr = 0;
                if (getmode(dst, &attr) == 0 && (attr & DOSATTR_RDONLY)) {
                    TKprintf("\"%s\" exists.", dst);
                    return 0;
                }
                if (critflag || !copythendelete(src, dst))
                    return 0;
            }
            TKstatus("Moved OK");
            return 1;
        }
    }
    if (!renmove(src, dst))
        return 0;
    TKstatus("Moved OK");
    return 1;
}

int renmove(const char* src, const char* dst) {
    critflag = 0;
    int dir = isdirpath(src);
    if (critflag)
        return 0;
    int e = dos::access(dst, 0);
    if (e == 0 && (dir || !isdirpath(dst))) {
        if (!critflag)
            TKprintf("\"%s\" exists.", dst);
        return 0;
    }
    if (e == DOSCANCELLED || critflag)
        return 0;
    int r;
    if (dir && dos_major() < 3) {
        TKmessage("Can't rename directory under DOS 2.");
        r = -1;
    } else {
        r = dosrename(src, dst);
    }
    if (r == 0) {
        // A renamed directory: the trees are rebuilt when next shown.
        if (dir)
            treefree();
        return 1;
    }
    if (r == DOSCANCELLED)
        return 0;
    if (r != -1)
        syserr("shfile - rename");
    if (dir) {
        char first[FULLPATHLEN + 40];
        std::snprintf(first, sizeof first, "Directory \"%s\" can't be renamed.", src);
        const char* const lines[] = {first, "A directory can be renamed only if its parent stays the same.",
                                     nullptr};
        TKmessages(lines);
        return 0;
    }
    // A file DOS will not rename there (another drive): copied, then the source deleted;
    // when the delete fails both stay, and the delete has said so.
    return copythendelete(src, dst);
}

int fileattr(const char* path, const char*) {
    TKstatus("Setting attribute...");
    if (drivename(path)) {
        TKprintf("Can't set attribute on \"%s\".", path);
        return 0;
    }
    int attr = 0;
    int r = getmode(path, &attr);
    if (r == DOSCANCELLED)
        return 0;
    if (r == -1) {
        TKprintf("Can't get attribute on \"%s\".", path);
        return 0;
    }
    if (r != 0)
        syserr("shfile - getmode");
    int want = attrset.clear ? (attr & attrset.value) : (attr | attrset.value);
    want &= 0xFF;
    if (want != attr) {
        r = setmode(path, want);
        if (r == DOSCANCELLED)
            return 0;
        if (r == -1) {
            TKprintf("Can't set attribute on \"%s\".", path);
            return 0;
        }
        if (r != 0)
            syserr("shfile - setmode");
    }
    TKstatus("Set OK");
    return 1;
}
