// The machine's DOS: current directory, directories, delete, rename, attributes, disk
// figures, and the handles with their files and devices.
#include "machine/kernel/kernel_internal.h"

#include "machine/console/console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dosi {
namespace {

// Parse a path for a service that names a file: an invalid drive is "path not found".
int parsefile(const char* path, DosPath* p) {
    int e = parsepath(path, p, false);
    return e == DOSERR_DRIVE ? DOSERR_NOPATH : e;
}

// Parse a path for a directory to enter or make: one longer than DOS's 63 characters is
// "path not found". text gets the path within its drive.
int parsedir(const char* path, DosPath* p, std::string* text) {
    int e = parsefile(path, p);
    if (e)
        return e;
    *text = joinparts(*p);
    return text->size() > 63 ? DOSERR_NOPATH : 0;
}

// The drive a service's drive number names (0 the current one, 1 A...), or -1 when there
// is no such drive.
int servicedrive(int d1) {
    int d = d1 == 0 ? curdrive() : d1 - 1;
    if (d < 0 || d >= 26 || !drive(d).present)
        return -1;
    return d;
}

// Run a service on what a parsed path names, inside the critical-error loop: with the
// drive ready (for a write or not) and the path resolved, act(p, rs, f) gives the result.
template <class F>
int onpath(const DosPath& p, bool write, F act) {
    return critloop([&](Fault& f) -> int {
        int r = driveready(p.drive, write, f, DOSERR_NOPATH);
        if (r)
            return r;
        Resolved rs;
        r = resolve(p, &rs);
        if (r)
            return r;
        if (write && (r = hostwritable(rs.isroot ? rs.host : rs.hostdir, f)) != 0)
            return r;
        return act(p, rs, f);
    });
}

// Sectors per cluster of a drive of totalbytes: one for a RAM disk or a floppy, else
// from four up until the clusters fit in 16 bits.
unsigned clustersectors(const Drive& dr, unsigned long long totalbytes) {
    if (dr.ram || dr.removable)
        return 1;
    unsigned spc = 4;
    while (spc < 64 && totalbytes / (spc * 512ULL) > 65535)
        spc *= 2;
    return spc;
}

unsigned long long clustersof(unsigned long long bytes, unsigned long long cs) {
    return (bytes + cs - 1) / cs;
}

// The room on a drive with a capacity (size=): the cluster size and the clusters still
// free, what its folder holds counted as DOS would (each file rounded up to whole
// clusters, one cluster for each folder). False for a drive without a capacity.
struct Room {
    unsigned long long cluster = 0;
    unsigned long long total = 0;
    unsigned long long free = 0;
};
bool room(int d, Room* r) {
    const Drive& dr = drive(d);
    if (!dr.capacity)
        return false;
    r->cluster = clustersectors(dr, dr.capacity) * 512ULL;
    r->total = dr.capacity / r->cluster;
    unsigned long long used = 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(dr.root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ++used;
        else if (S_ISREG(st.st_mode))
            used += clustersof(static_cast<unsigned long long>(st.st_size), r->cluster);
    }
    r->free = r->total > used ? r->total - used : 0;
    return true;
}

// The same for a path not yet parsed.
template <class F>
int onpath(const char* path, bool write, F act) {
    DosPath p;
    int e = parsefile(path, &p);
    if (e)
        return e;
    return onpath(p, write, act);
}

// Run a service that moves what one path names to a second path on the same drive: the
// first must name an existing file or directory (not the root), the second's directory
// must exist and be writable, and the second must not be the root. act(p1, r1, p2, r2, f)
// gives the result.
template <class F>
int ontwo(const char* from, const char* to, F act) {
    DosPath p1, p2;
    int e = parsefile(from, &p1);
    if (e)
        return e;
    e = parsefile(to, &p2);
    if (e)
        return e;
    if (p1.drive != p2.drive)
        return DOSERR_NOTSAME;
    return onpath(p1, true, [&p2, &act](const DosPath& p1, Resolved& r1, Fault& f) -> int {
        if (r1.isroot)
            return DOSERR_ACCESS;
        if (!r1.last)
            return DOSERR_NOFILE;
        Resolved r2;
        int r = resolve(p2, &r2);
        if (r)
            return r;
        if (r2.isroot)
            return DOSERR_ACCESS;
        if ((r = hostwritable(r2.hostdir, f)) != 0)
            return r;
        return act(p1, r1, p2, r2, f);
    });
}

// Handing files and folders to the disk, so that a rename is never kept by a power cut
// while the bytes it names are lost.
SyncCounters g_synced;

// fsync of an open file: 0, or the errno. A file that cannot be flushed (a pipe, a file
// system without it) has nothing to flush.
int syncfd(int fd) {
    ++g_synced.files;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL || errno == EROFS ? 0 : errno;
    }
    return 0;
}

int syncpath(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int e = syncfd(fd);
    ::close(fd);
    return e;
}

int syncfolder(const std::string& dir) {
    ++g_synced.folders;
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int e = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        e = errno == EINVAL || errno == EROFS ? 0 : errno;
        break;
    }
    ::close(fd);
    return e;
}

}  // namespace

SyncCounters synccounters() { return g_synced; }

}  // namespace dosi

using namespace dosi;

// ---------------------------------------------------------------------------
// Current directory.
int dos_getcwd(int d1, char* buf) {
    buf[0] = 0;
    int d = servicedrive(d1);
    if (d < 0)
        return DOSERR_DRIVE;
    return critloop([&](Fault& f) {
        int e = driveready(d, false, f);
        if (e)
            return e;
        std::snprintf(buf, 64, "%s", cwd(d));
        return 0;
    });
}

int dos_chdir(const char* path) {
    DosPath p;
    std::string text;
    int e = parsedir(path, &p, &text);
    if (e)
        return e;
    return critloop([&](Fault& f) {
        int r = driveready(p.drive, false, f, DOSERR_NOPATH);
        if (r)
            return r;
        std::string host;
        r = resolvedir(p, &host);
        if (r)
            return r;
        setcwd(p.drive, text.c_str());
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Directories and names.
int dos_mkdir(const char* path) {
    DosPath p;
    std::string text;
    int e = parsedir(path, &p, &text);
    if (e)
        return e;
    return onpath(p, true, [](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot || rs.last || devicename(p.parts.back()) ||
            rs.dirtable->clashes.count(p.parts.back()))
            return DOSERR_ACCESS;
        Room rm;
        if (room(p.drive, &rm) && rm.free == 0)
            return DOSERR_ACCESS;   // a full disk has no cluster for the new directory
        if (::mkdir(rs.host.c_str(), 0777) != 0)
            return errnodos(errno, p.drive, true, f, DOSERR_NOPATH);
        rs.dirtable.reset();
        changed(rs.hostdir, rs.host, true);
        return 0;
    });
}

int dos_rmdir(const char* path) {
    return onpath(path, true, [](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot)
            return DOSERR_ACCESS;
        if (!rs.last || rs.last->kind != 'd' || rs.last->locked)
            return DOSERR_NOPATH;
        if (joinparts(p) == cwd(p.drive))
            return DOSERR_CURDIR;
        if (::rmdir(rs.host.c_str()) != 0)
            return errnodos(errno, p.drive, true, f, DOSERR_NOPATH);
        rs.dirtable.reset();
        changed(rs.hostdir, rs.host, false);
        forget(rs.host);
        return 0;
    });
}

int dos_unlink(const char* path) {
    return onpath(path, true, [](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot)
            return DOSERR_ACCESS;
        if (!rs.last)
            return DOSERR_NOFILE;
        struct stat st;
        if (::stat(rs.host.c_str(), &st) != 0)
            return errnodos(errno, p.drive, true, f);
        if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
            return DOSERR_ACCESS;
        if (::unlink(rs.host.c_str()) != 0)
            return errnodos(errno, p.drive, true, f);
        rs.dirtable.reset();
        changed(rs.hostdir, rs.host, false);
        return 0;
    });
}

int dos_rename(const char* oldpath, const char* newpath) {
    return ontwo(oldpath, newpath, [](const DosPath& po, Resolved& ro, const DosPath& pn,
                                      Resolved& rn, Fault& f) -> int {
        if (rn.last) {
            if (rn.host == ro.host)
                return 0;   // the same name
            return DOSERR_ACCESS;
        }
        if (rn.dirtable->clashes.count(pn.parts.back()))
            return DOSERR_ACCESS;
        if (ro.last->kind == 'd' && rn.hostdir != ro.hostdir)
            return DOSERR_ACCESS;   // a directory stays in its parent
        if (devicename(pn.parts.back()))
            return DOSERR_ACCESS;
        if (::renameat2(AT_FDCWD, ro.host.c_str(), AT_FDCWD, rn.host.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return errnodos(errno, po.drive, true, f);
            struct stat st;
            if (::lstat(rn.host.c_str(), &st) == 0)
                return DOSERR_ACCESS;
            if (::rename(ro.host.c_str(), rn.host.c_str()) != 0)
                return errnodos(errno, po.drive, true, f);
        }
        bool dir = ro.last->kind == 'd';
        ro.dirtable.reset();
        rn.dirtable.reset();
        changed(ro.hostdir, ro.host, false);
        changed(rn.hostdir, rn.host, true);
        if (dir)
            forgetall();   // host paths under the directory have changed
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Host identity and replacing a file whole.
int dos_fileid(const char* path, dos_hostid* id) {
    return onpath(path, false, [id](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (!rs.isroot && !rs.last)
            return DOSERR_NOFILE;
        struct stat st;
        if (::stat(rs.host.c_str(), &st) != 0)
            return errnodos(errno, p.drive, false, f);
        if (id) {
            id->dev = static_cast<uint64_t>(st.st_dev);
            id->ino = static_cast<uint64_t>(st.st_ino);
        }
        return 0;
    });
}

int dos_sameid(const dos_hostid& a, const dos_hostid& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

int dos_replace(const char* newpath, const char* target) {
    return ontwo(newpath, target, [](const DosPath& pn, Resolved& rn, const DosPath& pt,
                                     Resolved& rt, Fault& f) -> int {
        int r;
        if (devicename(pt.parts.back()))
            return DOSERR_ACCESS;
        struct stat sn;
        if (::stat(rn.host.c_str(), &sn) != 0)
            return errnodos(errno, pn.drive, true, f);
        if (S_ISDIR(sn.st_mode))
            return DOSERR_ACCESS;
        if (rt.last) {
            struct stat st;
            if (::stat(rt.host.c_str(), &st) != 0)
                return errnodos(errno, pn.drive, true, f);
            if (st.st_dev == sn.st_dev && st.st_ino == sn.st_ino)
                return DOSERR_ACCESS;   // one file under two names: nothing to put in place
            if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
                return DOSERR_ACCESS;
            // The file keeps who may read it: a private file stays private.
            ::chmod(rn.host.c_str(), st.st_mode & 07777);
        } else if (rt.dirtable->clashes.count(pt.parts.back())) {
            return DOSERR_ACCESS;
        }
        // A target that is a symbolic link: the file it leads to is the one replaced,
        // and the link stays.
        std::string into = rt.host;
        struct stat sl;
        char real[PATH_MAX];
        if (rt.last && ::lstat(rt.host.c_str(), &sl) == 0 && S_ISLNK(sl.st_mode) &&
            ::realpath(rt.host.c_str(), real)) {
            into = real;
            if ((r = hostwritable(into, f)) != 0)
                return r;
        }
        // The bytes reach the disk before the name does; then one step on the host: the
        // old file is there until the new one takes its name.
        if (int e = syncpath(rn.host))
            return errnodos(e, pn.drive, true, f);
        if (::rename(rn.host.c_str(), into.c_str()) != 0)
            return errnodos(errno, pn.drive, true, f);
        std::string intodir = hostparent(into);
        syncfolder(intodir);
        if (rn.hostdir != intodir)
            syncfolder(rn.hostdir);
        bool existed = rt.last != nullptr;
        rn.dirtable.reset();
        rt.dirtable.reset();
        changed(rn.hostdir, rn.host, false);
        if (into != rt.host) {
            // The link stays as it was; the folder of the file it leads to changed.
            forget(hostparent(into));
            return 0;
        }
        if (existed)
            changed(rt.hostdir, rt.host, false);   // another file under the same name
        changed(rt.hostdir, rt.host, true);
        return 0;
    });
}

int dos_getattr(const char* path, int* attr) {
    return onpath(path, false, [attr](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot) {
            if (attr)
                *attr = DOSATTR_DIR;
            return 0;
        }
        if (!rs.last)
            return DOSERR_NOFILE;
        struct stat st;
        if (::stat(rs.host.c_str(), &st) != 0)
            return errnodos(errno, p.drive, false, f);
        if (attr)
            *attr = attrof(rs.host, st, rs.last, p.drive);
        return 0;
    });
}

int dos_setattr(const char* path, int attr) {
    return onpath(path, true, [attr](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot)
            return DOSERR_ACCESS;
        if (!rs.last)
            return DOSERR_NOFILE;
        struct stat st;
        if (::stat(rs.host.c_str(), &st) != 0)
            return errnodos(errno, p.drive, true, f);
        if (int r = hostwritable(rs.host, f))
            return r;
        int want = attr;
        if (rs.last->locked)
            want &= ~(DOSATTR_HIDDEN | DOSATTR_SYSTEM);
        int r = setattrs(rs.host, st, want, p.drive);
        if (r < 0)
            return errnodos(-r, p.drive, true, f);
        return r;
    });
}

// ---------------------------------------------------------------------------
// Disk figures.
unsigned dos_diskfree(int d1, unsigned* avail, unsigned* bytes, unsigned* total) {
    flushwrites();   // the free space counts what was written
    int d = servicedrive(d1);
    if (d < 0)
        return 0xFFFF;
    unsigned spc = 0, av = 0, tot = 0;
    int e = critloop([&](Fault& f) {
        int r = driveready(d, false, f);
        if (r)
            return r;
        struct statvfs vs;
        if (::statvfs(drive(d).root.c_str(), &vs) != 0)
            return errnodos(errno, d, false, f);
        unsigned long long bs = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
        unsigned long long tb = static_cast<unsigned long long>(vs.f_blocks) * bs;
        unsigned long long fb = static_cast<unsigned long long>(vs.f_bavail) * bs;
        Room rm;
        if (room(d, &rm)) {
            tb = rm.total * rm.cluster;
            fb = std::min(fb, rm.free * rm.cluster);
        }
        spc = clustersectors(drive(d), tb);
        unsigned long long c = spc * 512ULL;
        tot = static_cast<unsigned>(std::min<unsigned long long>(65535, tb / c));
        av = static_cast<unsigned>(std::min<unsigned long long>(tot, fb / c));
        return 0;
    });
    if (e)
        return 0xFFFF;
    if (avail) *avail = av;
    if (bytes) *bytes = 512;
    if (total) *total = tot;
    return spc;
}

int dos_ioctl_removable(int d1, int* fixed) {
    int d = servicedrive(d1);
    if (d < 0)
        return DOSERR_DRIVE;
    if (fixed)
        *fixed = drive(d).removable ? 0 : 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Handles.
namespace dosi {
namespace {

// A host file's identity, for finding the gathered bytes of one file open twice.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};

// Writes of whole blocks to a file on a fixed drive are gathered and reach the host in
// large writes: every host write pays for the file's times and its inode, so a copy in
// 32,256-byte blocks would cost twice the host's own copy. What is gathered reaches the
// file before anything can look at it: before any other service on the file, any service
// that names a path, a program started, the program's end; a host write that fails then
// is said by the next write or the close.
const unsigned kGatherMin = 4096;        // smaller writes go straight to the host
const size_t kGatherSize = 1u << 20;     // what is gathered before it is written

struct OpenFile {
    int fd = -1;
    int dev = 0;            // DEV_* for a device
    int drive = 0;
    int access = 0;         // DOSOPEN_*
    std::string host;
    bool wrote = false;
    bool timeset = false;
    bool wroteafter = false;   // written since its time was set
    struct timespec times[2] = {};
    std::unique_ptr<char[]> gather;   // kGatherSize bytes once a block is gathered
    size_t gathered = 0;              // bytes waiting at the file's position
    pid_t gatherpid = 0;              // the process whose bytes they are
    int werr = 0;                     // errno of a gathered write the host refused
    unsigned lastblock = 0;           // the size of the last block gathered
    FileId id;                        // the host file, once asked
    bool idknown = false;
    // A file being written whole (dos_creatwhole): it has no name (unnamed), or the
    // temporary name tmpname, until dos_putwhole gives it its own; closed before that,
    // nothing of it stays.
    bool whole = false;
    bool unnamed = false;
    std::string tmpname;
    // A new file of its own (dos_creatwhole): no attribute is stored on it, so it has the
    // archive bit already.
    bool fresh = false;
    // Where dos_creatwhole found no file of the target's name: the target (drive and path
    // within it) and the host path its name is to take. dos_putwhole of the same target
    // names the file there at once; only a name taken meanwhile is looked at again.
    int newdrive = -1;
    bool held = false;          // the name held a file then: its identity and attribute
    dos_hostid heldid = {};
    int heldattr = 0;
    std::string newtext;
    std::string newhost;
    std::string newdir;
    // A file opened for reading as it was looked at then (opened: whether it was).
    bool opened = false;
    struct stat openst = {};
    ~OpenFile() {
        if (fd < 0)
            return;
        flush();
        if (wrote && !host.empty() && !fresh)
            setarchive(host, drive);
        if (timeset && wroteafter)
            ::futimens(fd, times);
        ::close(fd);
        if (!tmpname.empty()) {
            ::unlink(tmpname.c_str());
            mach_onsignal_forget(tmpname.c_str());
        }
    }
    // The gathered bytes to the host: 0, or the errno it gave (kept for the next write).
    int flush();
};

bool g_flushatexit = false;
// Set while the gathered bytes or their list are being changed: the fatal-signal path
// then leaves them alone.
volatile sig_atomic_t g_gatherbusy = 0;

// The files with gathered bytes (a handful at most).
std::vector<OpenFile*>& gathering() {
    static auto* g = new std::vector<OpenFile*>;
    return *g;
}

// Every byte of p to fd: 0, or the errno the host gave (ENOSPC for a write of nothing).
// Safe from a signal handler.
int writeall(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int OpenFile::flush() {
    if (!gathered)
        return 0;
    g_gatherbusy = 1;
    auto& g = gathering();
    for (size_t i = 0; i < g.size(); ++i)
        if (g[i] == this) {
            g.erase(g.begin() + static_cast<long>(i));
            break;
        }
    size_t n = gathered;
    gathered = 0;
    g_gatherbusy = 0;
    if (gatherpid != ::getpid())
        return 0;   // a child between fork and exec: the bytes are its parent's
    werr = writeall(fd, gather.get(), n);
    return werr;
}

const int kHandles = 20;
struct Handles {
    std::shared_ptr<OpenFile> h[kHandles];
    std::string conline;    // what console input has read and not yet given
    Handles() { standard(); }
    void standard() {
        for (int i = 0; i < 5; ++i) {
            auto f = std::make_shared<OpenFile>();
            f->dev = i < 3 ? DEV_CON : i == 3 ? DEV_AUX : DEV_PRN;
            f->access = DOSOPEN_RDWR;
            h[i] = f;
        }
        // A program of the machine started with its input redirected to a file
        // (COMMAND < FILE, or the temporary file of a DOS pipe) reads that file through
        // handle 0, to its end, as DOS gives a child the handles its parent redirected.
        struct stat st;
        if (mach_mode() == MACH_TTY && ::fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
            int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0) {
                h[0]->dev = 0;
                h[0]->fd = fd;
                h[0]->access = DOSOPEN_READ;
            }
        }
    }
};
Handles& H() {
    static Handles* h = new Handles;
    return *h;
}

FileId idof(OpenFile& f) {
    if (!f.idknown) {
        struct stat st;
        if (::fstat(f.fd, &st) != 0)
            return {};
        f.id = {st.st_dev, st.st_ino};
        f.idknown = true;
    }
    return f.id;
}

// Before a service on file f: its gathered bytes, and those of the same host file open
// under another handle, reach the host.
void settle(OpenFile* f) {
    auto& g = gathering();
    if (g.empty() || f->dev)
        return;
    f->flush();
    if (g.empty())
        return;
    FileId me = idof(*f);
    for (size_t i = 0; i < g.size();) {
        FileId o = idof(*g[i]);
        if (o.dev == me.dev && o.ino == me.ino)
            g[i]->flush();   // leaves the list
        else
            ++i;
    }
}

// The errno a refused gathered write left, taken once: the next write or the close says it.
int takewerr(OpenFile* f) {
    int e = f->werr;
    f->werr = 0;
    return e;
}

// The DOS error for gathered bytes the host refused with errno e: a host fault (EIO...)
// is a write fault, as after IGNORE.
int refused(int e, int drive) {
    Fault flt;
    int r = errnodos(e, drive, true, flt);
    return flt.code < 0 ? r : static_cast<int>(DOSERR_WRITEFAULT);
}

OpenFile* get(int handle) {
    if (handle < 0 || handle >= kHandles)
        return nullptr;
    return H().h[handle].get();
}

// How many of count bytes written at the file's position fit on its drive: all of them
// unless the drive has a capacity and the file would grow past its free clusters. For
// count 0 (the size set to the position): 1 when that fits, else 0.
unsigned long long fitting(const OpenFile& f, unsigned count) {
    if (!drive(f.drive).capacity)
        return count ? count : 1;
    Room rm;
    struct stat st;
    off_t pos = ::lseek(f.fd, 0, SEEK_CUR);
    if (pos < 0 || ::fstat(f.fd, &st) != 0)
        return count ? count : 1;
    unsigned long long end = static_cast<unsigned long long>(pos) + count;
    unsigned long long size = static_cast<unsigned long long>(st.st_size);
    if (end <= size || !room(f.drive, &rm))
        return count ? count : 1;
    // A file with no name is not in the folder the free space was counted from.
    unsigned long long mine = f.unnamed ? 0 : clustersof(size, rm.cluster);
    unsigned long long maxend = (mine + rm.free) * rm.cluster;
    if (count == 0)
        return end <= maxend ? 1 : 0;
    if (end <= maxend)
        return count;
    return maxend > static_cast<unsigned long long>(pos) ? maxend - static_cast<unsigned long long>(pos) : 0;
}

int freehandle() {
    for (int i = 0; i < kHandles; ++i)
        if (!H().h[i])
            return i;
    return -1;
}

int opendevice(int dev, int access, int* handle) {
    int slot = freehandle();
    if (slot < 0)
        return DOSERR_NOHANDLES;
    auto f = std::make_shared<OpenFile>();
    f->dev = dev;
    f->access = access;
    H().h[slot] = f;
    *handle = slot;
    return 0;
}

// Console input as DOS's cooked read gives it: a line with its CR LF, edited with
// backspace, echoed.
void readconline(std::string* out) {
    std::string line;
    for (;;) {
        int ch = bios_readkey() & 0xFF;
        if (ch == 3) {
            dos_conputs("^C\r\n");
            dos_ctrlbreak();
            line.clear();
            continue;
        }
        if (dos_cookedkey(&line, ch))
            break;
    }
    *out = line;
}

int openfile(int access, const char* path, int* handle, int how, int attr) {
    // how: 0 open, 1 create or truncate, 2 create new
    DosPath p;
    int e = parsefile(path, &p);
    if (e)
        return e;
    if (p.parts.empty())
        return DOSERR_ACCESS;
    if (int dev = devicename(p.parts.back()))
        return opendevice(dev, access, handle);
    int slot = freehandle();
    if (slot < 0)
        return DOSERR_NOHANDLES;
    bool write = how != 0 || access != DOSOPEN_READ;
    return onpath(p, write, [&](const DosPath&, Resolved& rs, Fault& f) -> int {
        int fd = -1;
        struct stat openst = {};
        bool opened = false;
        if (how == 0) {
            if (!rs.last)
                return static_cast<int>(DOSERR_NOFILE);
            if (rs.last->kind == 'd')
                return static_cast<int>(DOSERR_ACCESS);
            // Only regular files open: a FIFO, socket or device would wait for a peer
            // or act on opening. The look first spares the open (a plain file the
            // folder's listing gave as one needs none); opening without blocking covers
            // a file replaced in between.
            struct stat st;
            bool plain = rs.last->kind == 'f' && !rs.last->seen && !rs.last->exe;
            if (!plain && ::stat(rs.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                return static_cast<int>(DOSERR_ACCESS);
            if (write)
                if (int r = hostwritable(rs.host, f))
                    return r;
            int flags = (access == DOSOPEN_READ ? O_RDONLY : access == DOSOPEN_WRITE ? O_WRONLY : O_RDWR);
            fd = ::open(rs.host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0)
                return errnodos(errno, p.drive, write, f);
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                (access != DOSOPEN_READ && !(st.st_mode & S_IWUSR))) {
                ::close(fd);
                return static_cast<int>(DOSERR_ACCESS);
            }
            ::fcntl(fd, F_SETFL, 0);   // blocking again: O_NONBLOCK was its only status flag
            openst = st;
            opened = access == DOSOPEN_READ;
        } else {
            if (rs.last) {
                if (how == 2)
                    return static_cast<int>(DOSERR_EXISTS);
                if (int r = hostwritable(rs.host, f))
                    return r;
                struct stat st;
                if (rs.last->kind == 'd' || ::stat(rs.host.c_str(), &st) != 0 ||
                    !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
                    return static_cast<int>(DOSERR_ACCESS);
                fd = ::open(rs.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOCTTY);
                if (fd < 0)
                    return errnodos(errno, p.drive, true, f);
            } else {
                if (rs.dirtable->clashes.count(p.parts.back()))
                    return static_cast<int>(DOSERR_ACCESS);
                mode_t mode = (attr & DOSATTR_RDONLY) ? 0444 : 0666;
                fd = ::open(rs.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
                if (fd < 0)
                    return errnodos(errno, p.drive, true, f, DOSERR_NOPATH);
                rs.dirtable.reset();
                changed(rs.hostdir, rs.host, true);
            }
            struct stat st;
            if (::fstat(fd, &st) == 0) {
                int want = (attr & (DOSATTR_RDONLY | DOSATTR_HIDDEN | DOSATTR_SYSTEM)) | DOSATTR_ARCH;
                if (xattrsupported(rs.host, p.drive))
                    setattrs(rs.host, st, want, p.drive);
            }
        }
        auto of = std::make_shared<OpenFile>();
        of->fd = fd;
        of->drive = p.drive;
        of->access = how ? DOSOPEN_RDWR : access;
        of->host = rs.host;
        of->wrote = how != 0;
        of->opened = opened;
        of->openst = openst;
        H().h[slot] = of;
        *handle = slot;
        return 0;
    });
}

}  // namespace

void flushwrites() {
    auto& g = gathering();
    while (!g.empty())
        g.back()->flush();
}

void resethandles() {
    flushwrites();
    Handles& hs = H();
    for (auto& h : hs.h)
        h.reset();
    hs.conline.clear();
    hs.standard();
}

}  // namespace dosi

int dos_open(const char* path, int mode, int* handle) {
    int access = mode & 7;
    if (access > 2)
        return DOSERR_ACCESSCODE;
    return openfile(access, path, handle, 0, 0);
}

int dos_creat(const char* path, int attr, int* handle) {
    return openfile(DOSOPEN_RDWR, path, handle, 1, attr);
}

int dos_creatnew(const char* path, int attr, int* handle) {
    return openfile(DOSOPEN_RDWR, path, handle, 2, attr);
}

int dos_creattemp(const char* dir, int attr, char* path, int* handle) {
    static unsigned counter = 0;
    std::string base = dir ? dir : "";
    if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':')
        base += '\\';
    for (int tries = 0; tries < 1000; ++tries) {
        unsigned v = (static_cast<unsigned>(getpid()) * 2654435761u) ^ (++counter * 40503u) ^
                     static_cast<unsigned>(time(nullptr));
        char name[16];
        std::snprintf(name, sizeof name, "%08X", v);
        std::string full = base + name;
        int e = dos_creatnew(full.c_str(), attr, handle);
        if (e == DOSERR_EXISTS)
            continue;
        if (e == 0)
            std::snprintf(path, 128, "%s", full.c_str());
        return e;
    }
    return DOSERR_ACCESS;
}

int dos_read(int handle, void* buf, unsigned count, unsigned* done) {
    if (done)
        *done = 0;
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    if (f->access == DOSOPEN_WRITE)
        return DOSERR_ACCESS;
    if (f->dev == DEV_CON) {
        std::string& line = H().conline;
        if (line.empty() && count)
            readconline(&line);
        unsigned n = static_cast<unsigned>(std::min<size_t>(count, line.size()));
        std::memcpy(buf, line.data(), n);
        line.erase(0, n);
        if (done)
            *done = n;
        return 0;
    }
    if (f->dev)
        return 0;
    settle(f);
    return critloop([&](Fault& flt) {
        for (;;) {
            ssize_t n = ::read(f->fd, buf, count);
            if (n >= 0) {
                if (done)
                    *done = static_cast<unsigned>(n);
                return 0;
            }
            if (errno != EINTR)
                return errnodos(errno, f->drive, false, flt);
        }
    });
}

int dos_write(int handle, const void* buf, unsigned count, unsigned* done) {
    if (done)
        *done = 0;
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    if (f->access == DOSOPEN_READ)
        return DOSERR_ACCESS;
    if (f->dev) {
        if (f->dev == DEV_CON)
            dos_conwrite(static_cast<const char*>(buf), count);
        if (done)
            *done = count;
        return 0;
    }
    if (int e = takewerr(f)) {
        // A gathered write the host refused: said here, as this write.
        if (e == ENOSPC || e == EDQUOT || e == EFBIG)
            return 0;   // nothing of this one was written either
        return refused(e, f->drive);
    }
    f->wrote = true;
    f->wroteafter = f->timeset;
    const Drive& dr = drive(f->drive);
    if (count >= kGatherMin && !dr.capacity && !dr.removable) {
        // A block: gathered. A block shorter than the one before it usually ends the
        // file, so everything goes to the host now and a refusal is said by this write.
        bool last = f->gathered && count < f->lastblock;
        if (f->gathered + count > kGatherSize && f->flush() != 0)
            return dos_write(handle, buf, count, done);   // the refusal is said there
        g_gatherbusy = 1;
        if (!f->gather)
            f->gather.reset(new char[kGatherSize]);
        if (!f->gathered) {
            gathering().push_back(f);
            f->gatherpid = ::getpid();
            if (!g_flushatexit) {
                g_flushatexit = true;
                std::atexit(flushwrites);
            }
        }
        std::memcpy(f->gather.get() + f->gathered, buf, count);
        f->gathered += count;
        f->lastblock = count;
        g_gatherbusy = 0;
        if (last && f->flush() != 0)
            return dos_write(handle, buf, count, done);   // this block is not there either
        if (done)
            *done = count;
        return 0;
    }
    settle(f);
    return critloop([&](Fault& flt) {
        unsigned long long fit = fitting(*f, count);
        if (count == 0) {
            off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
            if (pos < 0)
                return errnodos(errno, f->drive, true, flt);
            if (!fit)
                return static_cast<int>(DOSERR_ACCESS);   // no room to lengthen the file
            if (::ftruncate(f->fd, pos) != 0)
                return errnodos(errno, f->drive, true, flt);
            return 0;
        }
        const char* p = static_cast<const char*>(buf);
        unsigned left = static_cast<unsigned>(fit);
        unsigned cut = count - left;   // what does not fit on a drive with a capacity
        while (left) {
            ssize_t n = ::write(f->fd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                    break;   // DOS writes what fits and says how much
                return errnodos(errno, f->drive, true, flt);
            }
            p += n;
            left -= static_cast<unsigned>(n);
        }
        if (done)
            *done = count - cut - left;
        return 0;
    });
}

int dos_lseek(int handle, long offset, int whence, long* pos) {
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    if (whence < 0 || whence > 2)
        return DOSERR_FUNCTION;
    if (f->dev) {
        if (pos)
            *pos = 0;
        return 0;
    }
    settle(f);
    off_t r = ::lseek(f->fd, static_cast<off_t>(static_cast<int32_t>(offset)),
                      whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
    if (r < 0)
        return DOSERR_FUNCTION;
    if (pos)
        *pos = static_cast<long>(r > 0x7FFFFFFF ? 0x7FFFFFFF : r);
    return 0;
}

int dos_close(int handle) {
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    settle(f);
    int e = takewerr(f);
    int d = f->drive;
    H().h[handle].reset();
    // What was written may not all have reached the file.
    return e ? refused(e, d) : 0;
}

void dos_diskreset() { flushwrites(); }

void dos_sigflush() {
    if (g_gatherbusy)
        return;
    pid_t self = ::getpid();
    for (OpenFile* f : gathering()) {
        if (f->gatherpid == self)
            writeall(f->fd, f->gather.get(), f->gathered);
        f->gathered = 0;
    }
}

int dos_dup(int handle, int* newhandle) {
    if (!get(handle))
        return DOSERR_HANDLE;
    int slot = freehandle();
    if (slot < 0)
        return DOSERR_NOHANDLES;
    H().h[slot] = H().h[handle];
    *newhandle = slot;
    return 0;
}

int dos_dup2(int handle, int target) {
    if (!get(handle) || target < 0 || target >= kHandles)
        return DOSERR_HANDLE;
    if (target != handle)
        H().h[target] = H().h[handle];
    return 0;
}

int dos_getftime(int handle, unsigned* date, unsigned* time) {
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    time_t t;
    if (f->dev)
        t = ::time(nullptr);
    else {
        settle(f);
        struct stat st;
        if (::fstat(f->fd, &st) != 0)
            return DOSERR_HANDLE;
        t = st.st_mtime;
    }
    packtime(t, date, time);
    return 0;
}

int dos_setftime(int handle, unsigned date, unsigned time) {
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    if (f->dev)
        return 0;
    settle(f);
    return critloop([&](Fault& flt) {
        int r = driveready(f->drive, true, flt);
        if (r)
            return r;
        time_t t = unpacktime(date, time);
        f->times[0].tv_sec = t;
        f->times[0].tv_nsec = 0;
        f->times[1] = f->times[0];
        f->times[0].tv_nsec = UTIME_OMIT;
        f->timeset = true;
        f->wroteafter = false;
        if (::futimens(f->fd, f->times) != 0)
            return errnodos(errno, f->drive, true, flt);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Writing a file whole: a new file with no name in the folder where it is to be, given
// its name only when it is whole; a file system without such files gets a temporary
// name that a fatal signal's clean-up removes.
namespace {

// A file with no name can be given one through /proc (linkat with AT_EMPTY_PATH needs
// a privilege).
bool canname() {
    static int ok = -1;
    if (ok < 0)
        ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok == 1;
}

// A name for a moment in dir, unlikely to be taken: "vntXXXXX.$$$".
std::string tempname(const std::string& dir) {
    static unsigned counter = 0;
    unsigned v = (static_cast<unsigned>(::getpid()) * 2654435761u) ^ (++counter * 40503u) ^
                 static_cast<unsigned>(::time(nullptr));
    char name[16];
    std::snprintf(name, sizeof name, "vnt%05x.$$$", v & 0xFFFFF);
    return join(dir, name);
}

// Give the open file with no name the name path: 0, or the errno (EEXIST when taken).
// The host links the descriptor itself where it lets its opener do so (newer kernels),
// else through its name under /proc.
int namefd(int fd, const std::string& path) {
    static int direct = -1;   // 1 linked directly, 0 refused, -1 not yet tried
    if (direct != 0) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            direct = 1;
            return 0;
        }
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return errno;
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        direct = 0;   // the descriptor alone is refused here: by /proc from now on
        return 0;
    }
    return errno;
}

// The folders files were put in and not yet handed to the disk.
std::vector<std::string>& unsynced() {
    static auto* v = new std::vector<std::string>;
    return *v;
}

// Where a file put in place of what rs names goes: its host path, or where a symbolic
// link leads (the link stays), which must then be writable itself.
int landing(const Resolved& rs, std::string* into, Fault& f) {
    *into = rs.host;
    struct stat sl;
    char real[PATH_MAX];
    if (rs.last && ::lstat(rs.host.c_str(), &sl) == 0 && S_ISLNK(sl.st_mode) &&
        ::realpath(rs.host.c_str(), real)) {
        *into = real;
        return hostwritable(*into, f);
    }
    return 0;
}

void stampof(const struct stat& st, dos_filestamp* s) {
    s->dev = static_cast<uint64_t>(st.st_dev);
    s->ino = static_cast<uint64_t>(st.st_ino);
    s->size = static_cast<int64_t>(st.st_size);
    s->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    unsigned date = 0, time = 0;
    packtime(st.st_mtime, &date, &time);
    s->date = static_cast<uint16_t>(date);
    s->time = static_cast<uint16_t>(time);
}

}  // namespace

int dos_creatwhole(const char* target, int like, int* handle) {
    DosPath p;
    int e = parsefile(target, &p);
    if (e)
        return e;
    if (p.parts.empty() || devicename(p.parts.back()))
        return DOSERR_ACCESS;
    int slot = freehandle();
    if (slot < 0)
        return DOSERR_NOHANDLES;
    mode_t mode = 0666;
    if (OpenFile* m = get(like); m && !m->dev && m->fd >= 0) {
        struct stat st;
        if (m->opened)
            mode = m->openst.st_mode & 07777;   // as it was looked at when opened
        else if (::fstat(m->fd, &st) == 0)
            mode = st.st_mode & 07777;
    }
    return onpath(p, true, [&](const DosPath&, Resolved& rs, Fault& f) -> int {
        if (rs.isroot)
            return static_cast<int>(DOSERR_ACCESS);
        std::string into;
        if (int r = landing(rs, &into, f))
            return r;
        std::string dir = hostparent(into);
        if (dir.empty())
            dir = ".";
        // The umask applies to the bits, as for any file made.
        int fd = -1;
        if (canname()) {
            fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
            if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errnodos(errno, p.drive, true, f, DOSERR_NOPATH);
        }
        std::string tmp;
        if (fd < 0) {
            for (int tries = 0; tries < 100 && fd < 0; ++tries) {
                tmp = tempname(dir);
                fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
                if (fd < 0 && errno != EEXIST)
                    return errnodos(errno, p.drive, true, f, DOSERR_NOPATH);
            }
            if (fd < 0)
                return static_cast<int>(DOSERR_ACCESS);
            mach_onsignal_unlink(tmp.c_str());
            forget(dir);
        }
        auto of = std::make_shared<OpenFile>();
        of->fd = fd;
        of->drive = p.drive;
        of->access = DOSOPEN_RDWR;
        of->wrote = true;
        of->whole = true;
        of->fresh = true;
        of->unnamed = tmp.empty();
        of->tmpname = tmp;
        if (rs.last) {
            // Gone meanwhile: dos_putwhole looks again.
            struct stat st;
            if (::stat(rs.host.c_str(), &st) == 0) {
                of->held = true;
                of->heldid = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
                of->heldattr = attrof(rs.host, st, rs.last, p.drive);
            }
        } else if (of->unnamed && !rs.dirtable->clashes.count(p.parts.back())) {
            of->newdrive = p.drive;
            of->newtext = joinparts(p);
            of->newhost = rs.host;
            of->newdir = rs.hostdir;
        }
        H().h[slot] = of;
        *handle = slot;
        return 0;
    });
}

int dos_wholetarget(int handle, dos_hostid* id, int* attr) {
    OpenFile* f = get(handle);
    if (!f || !f->whole)
        return DOSERR_HANDLE;
    if (!f->held)
        return DOSERR_NOFILE;
    if (id)
        *id = f->heldid;
    if (attr)
        *attr = f->heldattr;
    return 0;
}

namespace {
int putwhole(OpenFile* f, const char* target, int flags);
}

int dos_putwhole(int handle, const char* target, int flags) {
    OpenFile* f = get(handle);
    if (!f || !f->whole)
        return DOSERR_HANDLE;
    // Closed however this ends, but after a critical error that was failed (the call may
    // be made again); with the handle goes whatever of the new file has no place.
    std::shared_ptr<OpenFile> keep = H().h[handle];
    int r = putwhole(f, target, flags);
    if (r != DOSERR_FAIL24)
        for (auto& h : H().h)
            if (h == keep)
                h.reset();
    return r;
}

namespace {

// A file was put in folder dir: the folder reaches the disk now (DOSWHOLE_SYNC), or at
// dos_syncwhole.
void putin(const std::string& dir, int flags) {
    if (flags & DOSWHOLE_SYNC) {
        syncfolder(dir);
    } else {
        auto& u = unsynced();
        if (std::find(u.begin(), u.end(), dir) == u.end())
            u.push_back(dir);
    }
}

int putwhole(OpenFile* f, const char* target, int flags) {
    settle(f);
    if (int e = takewerr(f))
        return refused(e, f->drive);
    if (f->timeset && f->wroteafter) {
        ::futimens(f->fd, f->times);
        f->wroteafter = false;
    }
    DosPath p;
    int e = parsefile(target, &p);
    if (e)
        return e;
    if (p.parts.empty() || devicename(p.parts.back()))
        return DOSERR_ACCESS;
    if (p.drive != f->drive)
        return DOSERR_NOTSAME;
    if (f->unnamed && f->newdrive == p.drive && f->newtext == joinparts(p)) {
        // The name was free when the file was made, and the file was made in its folder:
        // it takes the name in one step unless another file took it meanwhile. Anything
        // else (the name taken, the folder gone, a refusal) is looked at again below,
        // where it is said.
        flushwrites();
        if (((flags & DOSWHOLE_SYNC) == 0 || syncfd(f->fd) == 0) && namefd(f->fd, f->newhost) == 0) {
            f->whole = false;
            f->host = f->newhost;
            // The folder's table takes the name from the file itself, not by its name.
            struct stat st;
            changed(f->newdir, f->newhost, true, ::fstat(f->fd, &st) == 0 ? &st : nullptr);
            putin(hostparent(f->newhost), flags);
            return 0;
        }
    }
    return onpath(p, true, [&](const DosPath&, Resolved& rs, Fault& flt) -> int {
        if (rs.isroot)
            return static_cast<int>(DOSERR_ACCESS);
        bool exists = rs.last != nullptr;
        struct stat st {};
        if (exists) {
            if (::stat(rs.host.c_str(), &st) != 0)
                return errnodos(errno, p.drive, true, flt);
            if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
                return static_cast<int>(DOSERR_ACCESS);
        } else if (rs.dirtable->clashes.count(p.parts.back())) {
            return static_cast<int>(DOSERR_ACCESS);
        }
        std::string into;
        if (int r = landing(rs, &into, flt))
            return r;
        std::string dir = hostparent(into);
        if (exists)
            ::fchmod(f->fd, st.st_mode & 07777);   // a replaced file keeps who may read it
        // What replaces a file is on the disk before it takes the name.
        bool synced = exists || (flags & DOSWHOLE_SYNC);
        if (synced)
            if (int r = syncfd(f->fd))
                return errnodos(r, p.drive, true, flt);
        if (f->unnamed) {
            int r = exists ? EEXIST : namefd(f->fd, into);
            if (r == EEXIST) {
                // A name beside the old file, then one step over it.
                if (!synced && (r = syncfd(f->fd)) != 0)
                    return errnodos(r, p.drive, true, flt);
                synced = true;
                std::string tmp;
                for (int tries = 0; tries < 100; ++tries) {
                    tmp = tempname(dir);
                    if ((r = namefd(f->fd, tmp)) != EEXIST)
                        break;
                }
                if (r)
                    return errnodos(r, p.drive, true, flt);
                mach_onsignal_unlink(tmp.c_str());
                if (::rename(tmp.c_str(), into.c_str()) != 0) {
                    r = errno;
                    ::unlink(tmp.c_str());
                    mach_onsignal_forget(tmp.c_str());
                    return errnodos(r, p.drive, true, flt);
                }
                mach_onsignal_forget(tmp.c_str());
            } else if (r) {
                return errnodos(r, p.drive, true, flt);
            }
        } else {
            if (::rename(f->tmpname.c_str(), into.c_str()) != 0)
                return errnodos(errno, p.drive, true, flt);
            mach_onsignal_forget(f->tmpname.c_str());
            f->tmpname.clear();
        }
        f->whole = false;
        f->host = into;
        rs.dirtable.reset();
        if (into != rs.host || !f->unnamed) {
            forget(dir);
        } else {
            if (exists)
                changed(rs.hostdir, rs.host, false);   // another file under the same name
            changed(rs.hostdir, rs.host, true);
        }
        putin(dir, flags);
        return 0;
    });
}

}  // namespace

int dos_syncwhole() {
    int bad = 0;
    for (const std::string& d : unsynced())
        if (syncfolder(d) != 0)
            bad = 1;
    unsynced().clear();
    return bad ? static_cast<int>(DOSERR_WRITEFAULT) : 0;
}

int dos_copyrest(int from, int to) {
    OpenFile* in = get(from);
    OpenFile* out = get(to);
    if (!in || !out || in->dev || out->dev || in->fd < 0 || out->fd < 0 ||
        in->access == DOSOPEN_WRITE || out->access == DOSOPEN_READ)
        return DOSERR_FUNCTION;
    // A drive with a capacity takes what fits, which the writes in blocks work out.
    if (drive(out->drive).capacity || drive(out->drive).removable || drive(in->drive).removable)
        return DOSERR_FUNCTION;
    settle(in);
    settle(out);
    if (out->werr)
        return DOSERR_FUNCTION;
    const size_t kChunk = 1u << 30;
    bool any = false;
    for (;;) {
        ssize_t n = ::copy_file_range(in->fd, nullptr, out->fd, nullptr, kChunk, 0);
        if (n > 0) {
            any = true;
            out->wrote = true;
            out->wroteafter = out->timeset;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // At the end; but a file that seemed empty (as some special files do) or a host
        // that refused is read in blocks from here, which also says any error.
        return n == 0 && any ? 0 : static_cast<int>(DOSERR_FUNCTION);
    }
}

int dos_handlestamp(int handle, dos_filestamp* stamp) {
    OpenFile* f = get(handle);
    if (!f || f->dev)
        return DOSERR_HANDLE;
    if (f->opened) {
        stampof(f->openst, stamp);   // the look the open took
        return 0;
    }
    settle(f);
    struct stat st;
    if (::fstat(f->fd, &st) != 0)
        return DOSERR_HANDLE;
    stampof(st, stamp);
    return 0;
}

int dos_pathstamp(const char* path, dos_filestamp* stamp) {
    return onpath(path, false, [stamp](const DosPath& p, Resolved& rs, Fault& f) -> int {
        if (rs.isroot || !rs.last)
            return static_cast<int>(DOSERR_NOFILE);
        struct stat st;
        if (::stat(rs.host.c_str(), &st) != 0)
            return errnodos(errno, p.drive, false, f);
        stampof(st, stamp);
        return 0;
    });
}

int dos_samestamp(const dos_filestamp& a, const dos_filestamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

int dos_ioctl_getinfo(int handle, unsigned* info) {
    OpenFile* f = get(handle);
    if (!f)
        return DOSERR_HANDLE;
    unsigned v;
    if (f->dev == DEV_CON)
        v = 0x80D3;
    else if (f->dev == DEV_NUL)
        v = 0x8084;
    else if (f->dev)
        v = 0x80C0;
    else
        v = static_cast<unsigned>(f->drive) | (f->wrote ? 0 : 0x40);
    if (info)
        *info = v;
    return 0;
}

int dos_hostfd(int handle) {
    OpenFile* f = get(handle);
    if (!f || f->dev == DEV_CON)
        return -1;
    if (f->dev)
        return -2;
    settle(f);
    return f->fd;
}

// ---------------------------------------------------------------------------
// Streams over handles. A text stream translates as DOS's C library does: "\n" is
// written as CR LF, CR LF reads as "\n" (a lone CR stays), and Ctrl+Z ends the file
// for reading. A binary stream passes every byte as it is.
namespace {

struct Stream {
    int handle;
    bool text;
    bool crheld;   // text: a CR ended the last raw read; what follows decides
    bool ended;    // text: Ctrl+Z was read
};

ssize_t rawread(int h, char* buf, size_t n) {
    unsigned done = 0;
    if (dos_read(h, buf, static_cast<unsigned>(std::min<size_t>(n, 0x7FFFFFFF)), &done))
        return -1;
    return done;
}

// Text reading: at least one character unless the file (or its Ctrl+Z) has ended. A
// CR that ends what one read brought is held, and the next byte decides what it was;
// no more characters ever come out than raw bytes went in, so buf never overflows.
ssize_t textread(Stream* s, char* buf, size_t n) {
    size_t out = 0;
    char raw[4096];
    while (out == 0 && !s->ended) {
        if (s->crheld) {
            s->crheld = false;
            char c = 0;
            ssize_t got = rawread(s->handle, &c, 1);
            if (got < 0)
                return -1;
            if (got == 1 && c == '\n') {
                buf[out++] = '\n';
            } else {
                buf[out++] = '\r';
                if (got == 1)
                    dos_lseek(s->handle, -1, DOSSEEK_CUR, nullptr);
            }
            break;
        }
        ssize_t got = rawread(s->handle, raw, std::min(sizeof raw, n));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = raw[i];
            if (c == 0x1A) {
                s->ended = true;
                // The file's text ends here: stand on the Ctrl+Z, as if nothing followed.
                dos_lseek(s->handle, static_cast<long>(i - got), DOSSEEK_CUR, nullptr);
                break;
            }
            if (c == '\r') {
                if (i + 1 == got) {
                    s->crheld = true;
                    break;
                }
                if (raw[i + 1] == '\n') {
                    ++i;
                    c = '\n';
                }
            }
            buf[out++] = c;
        }
    }
    return static_cast<ssize_t>(out);
}

ssize_t cookie_read(void* c, char* buf, size_t n) {
    Stream* s = static_cast<Stream*>(c);
    if (n == 0)
        return 0;
    return s->text ? textread(s, buf, n) : rawread(s->handle, buf, n);
}

ssize_t rawwrite(int h, const char* buf, size_t n, unsigned* done) {
    *done = 0;
    if (dos_write(h, buf, static_cast<unsigned>(std::min<size_t>(n, 0x7FFFFFFF)), done))
        return -1;
    return *done;
}

// Text writing: every "\n" goes out as CR LF. The count is of the caller's bytes whose
// translation reached the file whole.
ssize_t textwrite(Stream* s, const char* buf, size_t n) {
    size_t used = 0;
    char raw[4096];
    while (used < n) {
        size_t len = 0, from = used;
        while (used < n && len + 2 <= sizeof raw) {
            if (buf[used] == '\n')
                raw[len++] = '\r';
            raw[len++] = buf[used++];
        }
        unsigned done = 0;
        ssize_t r = rawwrite(s->handle, raw, len, &done);
        if (r < 0 || done < len) {
            // Short: count the caller's bytes that went out complete.
            size_t whole = from, put = 0;
            while (r >= 0 && whole < used) {
                size_t w = buf[whole] == '\n' ? 2 : 1;
                if (put + w > done)
                    break;
                put += w;
                ++whole;
            }
            return whole > 0 ? static_cast<ssize_t>(whole) : -1;
        }
    }
    return static_cast<ssize_t>(n);
}

ssize_t cookie_write(void* c, const char* buf, size_t n) {
    Stream* s = static_cast<Stream*>(c);
    if (n == 0)
        return 0;
    if (s->text)
        return textwrite(s, buf, n);
    unsigned done = 0;
    if (rawwrite(s->handle, buf, n, &done) < 0)
        return -1;
    return done ? static_cast<ssize_t>(done) : -1;
}

int cookie_seek(void* c, off64_t* off, int whence) {
    Stream* s = static_cast<Stream*>(c);
    long pos = 0;
    int w = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    // A held CR has been read from the file but not given out: it is still ahead.
    long to = static_cast<long>(*off) - (s->crheld && w == DOSSEEK_CUR ? 1 : 0);
    if (dos_lseek(s->handle, to, w, &pos))
        return -1;
    s->crheld = false;
    s->ended = false;
    *off = pos;
    return 0;
}

int cookie_close(void* c) {
    Stream* s = static_cast<Stream*>(c);
    int r = dos_close(s->handle) ? -1 : 0;
    delete s;
    return r;
}

// Appending to a text file: a Ctrl+Z that ends it is taken away first, as DOS's C
// library does, so the new text is not hidden behind it.
void dropctrlz(int h) {
    long end = 0;
    char last = 0;
    unsigned done = 0;
    if (dos_lseek(h, -1, DOSSEEK_END, &end) == 0 && dos_read(h, &last, 1, &done) == 0 &&
        done == 1 && last == 0x1A) {
        dos_lseek(h, end, DOSSEEK_SET, nullptr);
        dos_write(h, nullptr, 0, &done);
    }
}

}  // namespace

FILE* dos_fopen(const char* path, const char* mode, int* err) {
    bool plus = std::strchr(mode, '+') != nullptr;
    bool text = std::strchr(mode, 'b') == nullptr;
    int h = -1, e;
    switch (mode[0]) {
    case 'r':
        e = dos_open(path, plus ? DOSOPEN_RDWR : DOSOPEN_READ, &h);
        break;
    case 'w':
        e = dos_creat(path, 0, &h);
        break;
    case 'a':
        e = dos_open(path, DOSOPEN_RDWR, &h);
        if (e == DOSERR_NOFILE)
            e = dos_creat(path, 0, &h);
        if (!e && text)
            dropctrlz(h);
        if (!e)
            dos_lseek(h, 0, DOSSEEK_END, nullptr);
        break;
    default:
        e = DOSERR_ACCESSCODE;
    }
    if (err)
        *err = e;
    if (e)
        return nullptr;
    cookie_io_functions_t io = {cookie_read, cookie_write, cookie_seek, cookie_close};
    char m[4] = {mode[0], static_cast<char>(plus ? '+' : 0), 0, 0};
    Stream* s = new Stream{h, text, false, false};
    FILE* fp = fopencookie(s, m, io);
    if (!fp) {
        delete s;
        dos_close(h);
        if (err)
            *err = DOSERR_NOMEM;
    }
    return fp;
}

int dos_cookedkey(std::string* line, int ch) {
    if (ch == '\r') {
        dos_conputs("\r\n");
        // A Ctrl+Z ends what the read gives: at the line's start, nothing (the end of
        // the input, as a program reading the console until its end expects).
        size_t z = line->find('\x1A');
        if (z != std::string::npos)
            line->erase(z);
        else
            *line += "\r\n";
        return 1;
    }
    if (ch == 0x1A) {
        dos_conputs("^Z");
        *line += static_cast<char>(0x1A);
    } else if (ch == 8) {
        if (!line->empty()) {
            line->pop_back();
            dos_conputs("\b \b");
        }
    } else if (ch != 0 && line->size() < 127) {
        *line += static_cast<char>(ch);
        dos_conout(ch);
    }
    return 0;
}
