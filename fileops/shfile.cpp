// The file operation engine and the tagged-file operation dialog.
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
#include "fileops/shfile.h"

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

using OPFN = int (*)(const char*, const char*);

// --- the dialog's state ------------------------------------------------------------

struct FIELD {
    char* text;       // FIELDBUF bytes at first, kept until the program ends
    unsigned size;    // bytes of text
    int pos;          // cursor in the text
    int edited;       // 1 once the user changed the text; else the default shows
};

struct DIALOG {
    OPFN op;
    int hasto;            // the operation takes a "To" field
    char title[24];
    FIELD field[2];       // source, "To"
    int current;          // 0 source, 1 "To"
    char** list;          // SRCMAX + 1 name pointers, or null
    int16_t* tags;        // or, for the tagged files, their entries in listing order
    unsigned tagsof;      // the listing they were taken from (dirgeneration)
    int count;
    int refreshdue;       // re-read the listing when the dialog closes
    int frame;            // border, -1 while closed
    int area;             // inner virtual screen
    int open;
};
DIALOG dlg = {filecopy, 1, "Copy", {{nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}}, 0, nullptr, nullptr, 0, 0, 0, -1, -1, 0};

const char TAGGED[] = "Tagged Files";
const int JUNCTIONS[3] = {22, 36, 49};   // where the listing's information separators meet

int labelwidth() { return static_cast<int>(std::strlen(dlg.title)) + 1; }
int fieldwidth() { return 76 - static_cast<int>(std::strlen(dlg.title)); }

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

// The final name of a path: what follows its last backslash or colon.
const char* finalname(const char* path) { return dos::basename(path); }

int isdots(const char* path) {
    const char* n = finalname(path);
    return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0;
}

void fieldset(FIELD& f, const char* text) {
    if (!f.text) {
        f.text = static_cast<char*>(zalloc(FIELDBUF));
        f.size = FIELDBUF;
    }
    std::snprintf(f.text, f.size, "%s", text);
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

// --- the source list -----------------------------------------------------------------

void listnew() {
    filefree();
    dlg.list = static_cast<char**>(zalloc((SRCMAX + 1) * sizeof(char*)));
    dlg.count = 0;
}

int srcfail() {
    filefree();
    return 0;
}

// --- the dialog's screen -------------------------------------------------------------

void drawfield(int which, int attr) {
    FIELD& f = dlg.field[which];
    Vputs(dlg.area, which, labelwidth(), fieldwidth(), f.text ? f.text : "", attr);
}

// The field's default when the user has not edited it.
void setdefault(int which) {
    FIELD& f = dlg.field[which];
    if (f.edited)
        return;
    if (which == 0) {
        if ((shellstate.screenflags & SF_TREE)) {
            fieldset(f, treepath());   // the directory selected in the tree
        } else if (anytagged()) {
            fieldset(f, TAGGED);
        } else {
            if (dlg.op != fileren && dlg.op != filedel)
                SCdirskip();
            fieldset(f, SCdirname());
        }
    }
    // The "To" field keeps its previous text, or takes the tree's selected directory.
    if (which == 1 && (shellstate.screenflags & SF_TREE))
        fieldset(f, treepath());
    f.pos = 0;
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
    if (dos_handlestamp(job.in, &g_copied) != 0)
        g_copied = {};
    // The same file, whatever name leads to it (a link, an alias, another case): the
    // destination's host identity against the open source's. A destination that is not
    // there is another file.
    if (driveok(dst)) {
        dos_hostid id{};
        int e = 0;
        critflag = 0;
        if (dosretry([&] { e = dos_fileid(dst, &id); }) || critflag)
            return job.fail();
        if (e == 0 && g_copied.ino && dos_sameid(id, dos_hostid{g_copied.dev, g_copied.ino})) {
            TKprintf("\"%s\" can't be copied to itself.", src);
            return job.fail();
        }
    }
    uint16_t date = 0, time = 0;
    if (dosgetftime(job.in, &date, &time) != 0) {
        if (!critflag)
            job.say("Can't get time of \"%s\".", src);
        return job.fail();
    }

    // A destination that cannot be written is refused before any data moves.
    int attr = 0;
    int r = getmode(dst, &attr);
    if (r == DOSCANCELLED)
        return job.fail();
    if (r == 0 && (attr & (DOSATTR_RDONLY | DOSATTR_DIR | DOSATTR_LABEL))) {
        job.say("Can't create %s.", dst);
        return job.fail();
    }
    int out = doswholenew(dst, job.in);
    if (out == DOSCANCELLED)
        return job.fail();
    if (out < 0) {
        job.say("Can't create %s.", dst);
        return job.fail();
    }
    job.out = out;

    job.buf = dosalloc(COPYBUF);
    if (!job.buf) {
        job.say("Insufficient memory for copying.");
        return job.fail();
    }
    for (;;) {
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
    r = doswholeput(job.out, dst, g_moving ? DOSWHOLE_SYNC : 0);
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

// Re-read the listing; re-reading it closes the tree, so a tree that was shown is
// drawn again afterwards.
static void refreshlisting() {
    int tree = (shellstate.screenflags & SF_TREE) != 0;
    SCdirrefresh();
    if (tree)
        treeredraw();
}

int filerun(int todir) {
    if (!dlg.list)
        return 0;
    // Tagged entries taken from a listing read again since (a menu command in between)
    // are taken again from what is tagged now, never from the old places.
    if (dlg.tags && dlg.tagsof != dirgeneration() && !srcval())
        return 0;
    const char* to = dlg.field[1].text ? dlg.field[1].text : "";
    int done = 0;
    int ok = 1;
    for (int i = 0; i < dlg.count && (dlg.tags || dlg.list[i]); ++i) {
        char tagged[13];
        const char* src = dlg.tags ? tagged : dlg.list[i];
        if (dlg.tags && dlg.tagsof != dirgeneration()) {
            ok = 0;   // the listing was read again under the run: its places are gone
            break;
        }
        if (dlg.tags)
            std::snprintf(tagged, sizeof tagged, "%s", entname(entget(dlg.tags[i])->line));
        char dst[FULLPATHLEN + 16];
        if (dlg.hasto && todir) {
            size_t n = std::strlen(to);
            const char* sep = n && (to[n - 1] == '\\' || to[n - 1] == ':') ? "" : "\\";
            std::snprintf(dst, sizeof dst, "%s%s%s", to, sep, finalname(src));
        } else {
            std::snprintf(dst, sizeof dst, "%s", to);
        }
        if (dlg.tags)
            SCdirmove(dlg.tags[i]);
        else
            SCdirfind(src);
        Dflush();
        if (isdots(src)) {
            TKmessage("You can't operate on the current or parent directories.");
            ok = 0;
            break;
        }
        if (!dlg.op(src, dst)) {
            ok = 0;
            break;
        }
        ++done;
    }
    // The folders the run put files in reach the disk, once for the run.
    doswholesync();
    if (!ok) {
        // What ran before the failure, or a move that copied and could not delete,
        // changed the disk.
        if (done > 0 || dlg.op == filemove || dlg.op == fileren)
            dlg.refreshdue = 1;
        return 0;
    }
    filefree();
    refreshlisting();
    return 1;
}

// ---------------------------------------------------------------------------------
// The dialog.

void fileop(int code) {
    if (dlg.open)
        fileclose();
    dlg.refreshdue = 0;
    if (!(shellstate.screenflags & SF_DIR))
        SCdirinit("*.*");
    switch (code) {
    case 'C': dlg.op = filecopy; dlg.hasto = 1; std::strcpy(dlg.title, "Copy"); break;
    case 'D': dlg.op = filedel; dlg.hasto = 0; std::strcpy(dlg.title, "Delete"); break;
    case 'M': dlg.op = filemove; dlg.hasto = 1; std::strcpy(dlg.title, "Move"); break;
    case 'R': dlg.op = fileren; dlg.hasto = 1; std::strcpy(dlg.title, "Rename"); break;
    case 'A': break;   // attrop has set the operation and the title
    default: syserr("fileop");
    }

    int fattr = curpalette[PAL_FRAME];
    RECT outer{20, 0, static_cast<int16_t>(dlg.hasto ? 23 : 22), 78};
    dlg.frame = Bnew(&outer, 2, fattr);
    RECT inner{21, 1, static_cast<int16_t>(dlg.hasto ? 22 : 21), 77};
    dlg.area = dlg.frame >= 0 ? Vnew(dlg.hasto ? 2 : 1, 77, &inner, nullptr, fattr) : -1;
    if (dlg.area < 0) {
        if (dlg.frame >= 0)
            Bdispose(dlg.frame);
        dlg.frame = -1;
        TKnowindow();
        return;
    }
    Bwrite(dlg.frame, 0, 0, 1, "\xC6", fattr);
    Bwrite(dlg.frame, 0, 78, 1, "\xB5", fattr);
    for (int c : JUNCTIONS)
        Bwrite(dlg.frame, 0, c, 1, "\xCF", fattr);

    for (FIELD& f : dlg.field) {
        if (!f.text)
            fieldset(f, "");
        f.pos = 0;
        f.edited = 0;
    }
    dlg.current = 0;
    Vcursor(dlg.area, 0);
    Vputs(dlg.area, 0, 0, VKEEP, dlg.title, fattr);
    if (dlg.hasto)
        Vputs(dlg.area, 1, labelwidth() - 3, VKEEP, "To", fattr);
    dlg.open = 1;
    shellstate.screenflags |= SF_FILEOP;
}

void attrop(int choice) {
    static const char* const titles[4] = {"Set to READ-ONLY", "Set to WRITABLE", "Set to BACKED-UP",
                                          "Set to NOT-BACKED-UP"};
    static const ATTRSET settings[4] = {{0x0001, 0}, {0xFFFE, 1}, {0xFFDF, 1}, {0x0020, 0}};
    if (choice < 0 || choice > 3)
        syserr("attrop");
    attrset = settings[choice];
    std::strcpy(dlg.title, titles[choice]);
    dlg.op = fileattr;
    dlg.hasto = 0;
    fileop('A');
}

int fileshow() {
    if (!dlg.open) {
        Dflush();
        return Kget();
    }
    if (!dlg.field[0].text)
        syserr("fileshow - srcval");
    for (;;) {
        int win = Vwindow(dlg.area);
        if (Wtopmost() != win) {
            Wtop(Bwindow(dlg.frame));
            Wtop(win);
            TKstatusraise();
        }
        int which = dlg.current;
        FIELD& f = dlg.field[which];
        setdefault(which);
        drawfield(which, curpalette[PAL_TYPING]);
        Vgoto(dlg.area, which, labelwidth() + f.pos);
        Vcursor(dlg.area, 1);
        Dflush();
        int key = Kget();
        Vcursor(dlg.area, 0);
        TKstatus("");

        switch (key) {
        case K_F1:
            TKhelp("fdp");
            continue;
        case K_UP:
        case K_DOWN:
        case K_LEFT:
        case K_RIGHT:
            return key;
        case K_F2:
            if (which == 0)
                return key;
            beep();
            continue;
        default:
            break;
        }
        // Extended keys go back to the main loop, but for the editor's moving keys; Del
        // (127) is an editing key like Backspace.
        int printable = key >= 32 && key <= 126;
        if (key > K_DEL && key != K_CLEFT && key != K_CRIGHT)
            return key;

        // Editing: typing replaces the default.
        if (printable && !f.edited) {
            f.text[0] = 0;
            f.pos = 0;
        }
        char before[ENTRYMAX + 1];
        std::snprintf(before, sizeof before, "%s", f.text);
        Kunget(key);
        int width = fieldwidth();
        int end = entryx(dlg.area, which, labelwidth(), &f.pos, width, 0, FT_WILDS, &f.text, 0, '/',
                         K_CLEFT, K_CRIGHT);
        if (f.size < static_cast<unsigned>(width + 1))
            f.size = static_cast<unsigned>(width + 1);
        rtrim(f.text);
        if (!f.text[0])
            f.edited = 0;
        else if (std::strcmp(before, f.text) != 0)
            f.edited = 1;

        switch (end) {
        case '/':
            // A slash is never part of a name; in a field the user has not typed into it
            // opens the menus, as on the typing line.
            if (!f.edited)
                return end;
            beep();
            continue;
        case K_ENTER: {
            if (!f.text[0]) {
                beep();
                continue;
            }
            drawfield(which, curpalette[PAL_TYPED]);
            if (which == 0) {
                if (!srcval())
                    continue;
                if (dlg.hasto) {
                    dlg.current = 1;
                    continue;
                }
            } else if (!dlg.list && !srcval()) {
                continue;
            }
            int todir = 0;
            if (dlg.hasto) {
                critflag = 0;
                todir = isdirpath(dlg.field[1].text);
                if (critflag)
                    continue;
                if (dlg.count > 1 && !todir) {
                    TKmessage("\"To\" name must be a directory.");
                    continue;
                }
            }
            if (TKconfirm("Proceed?", nullptr) != 1)
                continue;
            if (!filerun(todir)) {
                TKstatus("");
                continue;
            }
            fileclose();
            return 0;
        }
        case K_TAB:
            if (which == 1) {
                drawfield(1, curpalette[PAL_TYPED]);
                dlg.current = 0;
            } else {
                beep();
            }
            continue;
        case K_ESC:
            if ((shellstate.screenflags & SF_TREE)) {
                treeclose();   // the tree goes first, the dialog stays
                continue;
            }
            if (f.edited) {
                f.text[0] = 0;
                f.edited = 0;
                continue;
            }
            fileclose();
            return 0;
        default:
            return end;
        }
    }
}

int srcval() {
    listnew();
    const char* text = dlg.field[0].text ? dlg.field[0].text : "";
    if (std::strcmp(text, TAGGED) == 0) {
        // The tagged files are taken as the entries they are, as many as the listing
        // holds; the listing stays as it is until the run is over.
        dlg.tags = static_cast<int16_t*>(zalloc(static_cast<unsigned>((tagcount + 1) * sizeof(int16_t))));
        dlg.count = tagorder(dlg.tags, tagcount);
        dlg.tagsof = dirgeneration();
        return 1;
    }
    if (std::strlen(text) >= SRCTEXTMAX) {
        TKmessage("Source entry too long.");
        return srcfail();
    }
    char words[SRCTEXTMAX];
    std::snprintf(words, sizeof words, "%s", text);
    int dirnamed = 0;
    char* save = nullptr;
    for (char* w = strtok_r(words, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) {
        if (dlg.op == fileren && dirnamed && dlg.count > 0) {
            TKmessage("Only one directory can be specified.");
            return srcfail();
        }
        if (!std::strpbrk(w, "*?")) {
            if (std::strlen(w) == 2 && w[1] == ':') {
                TKprintf("\"%s\" is a disk drive.", w);
                return srcfail();
            }
            critflag = 0;
            if (dos::access(w, 0) != 0) {
                if (!critflag)
                    TKprintf("\"%s\" doesn't exist.", w);
                return srcfail();
            }
            if (isdirpath(w)) {
                dirnamed = 1;
                if (dlg.op != fileren && dlg.op != filedel) {
                    TKprintf("\"%s\" is a directory - only files can be specified.", w);
                    return srcfail();
                }
            }
            if (critflag)
                return srcfail();
        }
        const char* argv[2] = {"", w};
        int room = SRCMAX - dlg.count;
        int made = 0;
        if (!arglist(2, argv, &made, dlg.list + dlg.count, room, 0)) {
            // The names made so far are freed with the list.
            dlg.count += made;
            dlg.list[dlg.count] = nullptr;
            if (!critflag && made >= room)
                TKmessage("Too many file names.");
            return srcfail();
        }
        dlg.count += made;
    }
    dlg.list[dlg.count] = nullptr;
    return 1;
}

int fileclose() {
    if (!dlg.open)
        return 0;
    dlg.open = 0;
    if (dlg.refreshdue) {
        refreshlisting();
        dlg.refreshdue = 0;
    }
    shellstate.screenflags &= static_cast<uint16_t>(~SF_FILEOP);
    Vdispose(dlg.area);
    Bdispose(dlg.frame);
    dlg.area = -1;
    dlg.frame = -1;
    return 1;
}

void filefree() {
    if (dlg.tags)
        dfree(dlg.tags);
    dlg.tags = nullptr;
    if (!dlg.list)
        return;
    for (int i = 0; i <= SRCMAX && dlg.list[i]; ++i)
        dfree(dlg.list[i]);
    dfree(dlg.list);
    dlg.list = nullptr;
    dlg.count = 0;
}

void filesettext(int field, const char* text) {
    FIELD& f = dlg.field[field ? 1 : 0];
    if (!f.text || std::strlen(text) + 1 > f.size) {
        if (f.text)
            dfree(f.text);
        size_t want = std::strlen(text) + 1;
        f.size = static_cast<unsigned>(want > static_cast<size_t>(FIELDBUF) ? want : static_cast<size_t>(FIELDBUF));
        f.text = static_cast<char*>(zalloc(f.size));
    }
    std::snprintf(f.text, f.size, "%s", text);
    f.edited = text[0] ? 1 : 0;
}

const char* filesource(int i) {
    if (i < 0 || i >= dlg.count)
        return nullptr;
    return dlg.tags ? entname(entget(dlg.tags[i])->line) : dlg.list[i];
}

char* const* filelist(int* count) {
    if (count)
        *count = dlg.count;
    return dlg.list;
}
