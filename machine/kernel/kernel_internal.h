// What the pieces of the machine's DOS share among themselves (not for programs).
#pragma once
#include "machine/kernel/doskernel.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dosi {

// ---- the drive table and the shared state (dos_state.cpp)
struct Drive {
    bool present = false;
    bool removable = false;
    bool readonly = false;
    bool ram = false;
    bool noxattr = false;
    unsigned long long capacity = 0;   // bytes the drive holds (size=), 0: the host's figures
    std::string root;       // host directory, without a trailing slash ("/" stays "/")
};

void init();                        // read the settings once (every service calls it)
Drive& drive(int d);                // 0 = A
// How closely a drive's folder holds a path (both absolute, without a trailing slash):
// the length of root it matches ("/" holds every path: 0), or -1 when it does not hold it.
long rootspan(const std::string& root, const char* path, size_t len);
// A host path of name in the host folder dir; the folder holding a host path ("/" for a
// name in the root, "" for a path without a slash).
std::string join(const std::string& dir, const std::string& name);
std::string hostparent(const std::string& path);
int curdrive();                     // 0 = A
void setcurdrive(int d);
const char* cwd(int d);             // the drive's current directory, "" for the root,
                                    //   else "DIR\SUB" (upper case, no leading "\")
void setcwd(int d, const char* text);
long long clockoffset();            // nanoseconds added to the host clock
void setclockoffset(long long ns);
const char* statelabel(int d);      // a label kept in the shared state (no xattr on the root)
void setstatelabel(int d, const char* label);
int lastdrive();                    // count of logical drives (at least 5)
int major();
unsigned versionword();

// ---- critical errors (dos_state.cpp)
// A fault found by a service: DOS critical-error code, drive (0 = A), a write or not.
struct Fault {
    int code = -1;
    int drive = 0;
    bool write = false;
};
// Call the critical-error handler for f; returns the answer (CRIT_*), with FAIL taken as
// ABORT under DOS 2. ABORT does not return.
int raise(const Fault& f);
// The DOS error a service returns after IGNORE for a fault code.
int ignoreerror(int code);

// Run one attempt after another while the handler answers RETRY. attempt(Fault&) returns
// the service's result and fills the fault when a critical error is to be raised.
template <class F>
int critloop(F attempt) {
    for (;;) {
        Fault f;
        int r = attempt(f);
        if (f.code < 0)
            return r;
        int a = raise(f);
        if (a == CRIT_RETRY)
            continue;
        if (a == CRIT_FAIL)
            return DOSERR_FAIL24;
        return ignoreerror(f.code);
    }
}

// Checks made before a service touches a drive: DOSERR_DRIVE (or err_invalid) for a
// drive that does not exist; a "drive not ready" fault for a removable drive whose
// directory is missing; a "write-protected" fault for a write to a read-only drive.
int driveready(int d, bool write, Fault& f, int err_invalid = DOSERR_DRIVE);
// Write protection of the host file or directory itself, whatever DOS path led to it:
// when its real path (links followed) lies in the folder of a read-only drive, a write
// protect fault on that drive. A path that does not exist is not protected here.
int hostwritable(const std::string& host, Fault& f);

// errno after a host call -> DOS error, or a fault for the host faults (EIO, EROFS...).
int errnodos(int e, int d, bool write, Fault& f, int notfound = DOSERR_NOFILE);

// ---- paths (dos_names.cpp)
// A parsed DOS path: drive, the canonical components (upper case, 8.3), and whether
// the last one has wild cards.
struct DosPath {
    int drive = 0;
    std::vector<std::string> parts;
};
// Parse text against the current drive and directory. 0, DOSERR_DRIVE, DOSERR_NOPATH
// (a bad name, a path too long). wild: allow wild cards in the last name.
int parsepath(const char* text, DosPath* out, bool wild = false);
std::string dostext(const DosPath& p);          // "C:\A\B"
std::string joinparts(const DosPath& p);        // "A\B", the path within its drive

// One entry of a host directory as DOS shows it.
struct Name {
    std::string host;       // the host name
    char dos[13];           // "NAME.EXT", upper case
    char fcb[11];           // the same as a blank-padded 8 + 3 template
    ino_t ino;              // the entry's inode as the directory gives it
    unsigned char kind;     // 'f' file, 'd' directory
    bool exe;               // extensionless executable, shown with .EXE
    bool locked;            // a directory the user cannot enter or list
    // What the look at the entry saw, when it took one (seen: monoticks() then, else 0).
    long long seen = 0;
    dev_t dev = 0;
    ino_t statino = 0;
    mode_t mode = 0;
    off_t size = 0;
    struct timespec mtime = {}, ctime = {};
};

// A clock for how recent something learnt is (nanoseconds, never going back).
inline long long monoticks() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Listing;   // what a host directory lists, shared by every path that reaches it

// A host directory's identity, size and times when it was read, and whether that was
// too soon after a change to be sure of it (racy: read it again next time).
struct DirState {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {}, ctime = {};
    off_t size = 0;
    bool racy = false;
    // Brought up to date with this machine's own changes since it was read: it is read
    // once more when the directory has been left alone for a while, in case another
    // program changed it in the same tick of the clock.
    bool owed = false;
};

// DOS names (of at most 12 characters) with a number each, in one block: open addressing
// over a power-of-two table, an erased name leaving a mark that later probes pass.
class NameIndex {
public:
    void reserve(size_t n);
    // Adds name with v unless it is there; the number kept for it, and whether it was added.
    std::pair<int*, bool> emplace(std::string_view name, int v);
    void set(std::string_view name, int v) { *emplace(name, v).first = v; }
    int* find(std::string_view name);
    const int* find(std::string_view name) const {
        return const_cast<NameIndex*>(this)->find(name);
    }
    size_t count(std::string_view name) const { return find(name) != nullptr; }
    bool erase(std::string_view name);
    void clear();
    template <class F>
    void each(F f) {   // f(int& number) for every name
        for (Slot& s : slots)
            if (s.state == kUsed)
                f(s.value);
    }

private:
    enum : uint8_t { kEmpty, kUsed, kErased };
    struct Slot {
        char name[13];
        uint8_t state = kEmpty;
        int value = 0;
    };
    std::vector<Slot> slots;
    size_t used = 0, marks = 0;   // names, and places taken by names or marks
    size_t at(std::string_view name) const;
    void grow(size_t room);
};

// A host directory's names as seen through one host path, kept while the directory is
// unchanged. Its listing is read once (without a look at any entry); a name is looked
// up by looking at the few entries that could bear it, and the whole table of names and
// aliases is made only when something asks for all of them.
struct Table : DirState {
    std::string hostdir;
    std::shared_ptr<const Listing> listing;

    // The entry with this DOS name (upper case, 8.3), or null.
    const Name* find(const std::string& dosname) const;
    // Every name, in host-name order: the order of listings.
    const std::vector<Name>& all() const;
    // The upper-case forms of the host names that are DOS names: a new name among them
    // would not be seen under its own name, so it cannot be made.
    struct Clashes {
        const Table* t;
        size_t count(const std::string& dosname) const;
    };
    Clashes clashes{this};
    // Stored attributes read ahead for a search (prefetchattrs): per name of all(), the
    // value (-1 none, -2 not read) and when the reading began.
    struct Ahead {
        int16_t value = -2;
        long long at = 0;
    };
    mutable std::vector<Ahead> ahead;
    // When the cache of tables last handed this one out (for keeping the ones in use).
    mutable unsigned long used = 0;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // What a look at one entry of the listing found (internal to dos_names.cpp).
    struct Look {
        uint8_t state = 0;          // 0 not looked at, 1 not shown, 2 a file, 3 a directory
        bool exe = false;
        bool locked = false;
        uint32_t gen = 0;           // the table's generation when it was made or checked:
                                    //   one taken from an earlier table is checked again
        bool stamped = false;       //   and holds while the entry has the identity and
                                    //   change time it had then
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec ctime = {};
        long long seen = 0;         // a stat taken (monoticks()): its mode, size and time
        mode_t mode = 0;
        off_t size = 0;
        struct timespec mtime = {};
    };
private:
    friend struct TableWork;
    mutable std::mutex mu;
    mutable std::vector<Look> looks;                 // per entry of the listing
    mutable uint32_t lookgen = 1;                    // one more than the table it follows
    mutable std::vector<std::pair<dev_t, ino_t>> ancestors;
    mutable bool haveancestors = false;
    mutable std::unordered_map<uint32_t, std::unique_ptr<Name>> lone;   // found one by one
    mutable bool complete = false;
    mutable std::atomic<bool> whole{false};          // complete, seen without the lock
    mutable std::vector<Name> names;
    mutable NameIndex bydos;
    mutable NameIndex valid;
};

// The table of a host directory (read or reused), or null with errno set.
std::shared_ptr<const Table> table(const std::string& hostdir);
void forget(const std::string& hostdir);        // a change made by this machine
// The host directory of a table, open for look-ups relative to it (the caller closes
// it): the one its listing was just read from when that is still open, else opened now.
// -1 when it cannot be opened.
int opendirof(const Table& t);
// A search in t's directory is over with the directory still open: the descriptor is
// kept for the next look-up there (opendirof) in place of the one kept before, or closed
// when one of t's directory is kept already.
void lenddirof(const Table& t, int fd);
// A change this machine has just made in hostdir: the entry hostpath was made (added) or
// removed. The directory's table takes it in place where no other name's DOS name can
// change by it (and nothing else holds the table); otherwise the table is forgotten.
// st: the look at an added name where the caller has one (else it is looked at).
void changed(const std::string& hostdir, const std::string& hostpath, bool added,
             const struct stat* st = nullptr);
// Forget what was learnt of every directory's entries (another program may have changed
// them); the listings themselves are kept while their directories are unchanged.
void forgetall();
// Counters of the host calls the tables made (for tests and measurements).
struct TableCounters {
    unsigned long listings = 0;     // directories listed
    unsigned long looks = 0;        // entries looked at (a stat)
    unsigned long inplace = 0;      // changes taken into a table in place
    unsigned long folderstats = 0;  // looks at a folder itself, to see whether it changed
};
TableCounters tablecounters();
// Files and folders handed to the disk (fsync) by the services that write a file whole.
struct SyncCounters {
    unsigned long files = 0;
    unsigned long folders = 0;
};
SyncCounters synccounters();
// A search that tries many names in a few folders (a program along PATH: NAME.COM,
// NAME.EXE, NAME.BAT in one folder after another): while one is open (searches nest),
// each host folder is looked at once to see whether it changed, however many names are
// tried in it; a name another program makes there meanwhile is seen by the next search.
// A change this machine makes is seen at once.
void holdfolders(bool open);
// A program starts: from here to the close of the outermost search every folder is
// looked at again each time (the program may change any of them).
void releasefolders();

// Resolve a parsed path to host form. The directories along it must exist. For the
// last name: *last gets the entry (or null when it does not exist) and the host path
// ends with its host name, or the lower-case DOS name for a new one. 0, DOSERR_NOPATH.
// A path with no names is the drive's root (*last null, isroot true).
// A host directory as it was when a walk went through it.
struct DirStamp : DirState {
    std::string host;
};
// The folders a walk from a drive's root went through, the last one first: a folder's walk
// shares all but its own folder with its parent's.
struct ChainLink {
    DirStamp stamp;
    std::shared_ptr<const ChainLink> up;
};
using Chain = std::shared_ptr<const ChainLink>;
// ---- watches on host folders (dos_watch.cpp)
// A local file system of a kind that decides access by the mode bits (and ACLs) alone
// and whose every change passes through this host's kernel: ext2/3/4, xfs, btrfs, tmpfs,
// f2fs.
bool localkind(const struct statfs& fs);
// The watches a piece of knowledge rests on, each with the count of its changes when the
// knowledge was taken, and the count of the mount table's.
// The folders above a drive's folder are not watched: the drive's folder is looked at
// instead, once in a search, to see that its path still leads to the same directory.
struct Quiet {
    std::vector<std::pair<int, uint32_t>> marks;
    uint32_t mounts = 0;
    std::string root;   // the drive's folder, when not "/"
    dev_t rootdev = 0;
    ino_t rootino = 0;
};
// Watch dir and every folder above it up to the drive's folder root, adding them to q
// (where a link on the way leads, every folder from "/" down): false when one of them
// cannot be watched (a file system of a kind whose changes may not all be seen, a link
// that names its folder through "." or "..", no watch left). What is learnt of them after
// this holds while stillquiet(q, held), held telling whether a search is open (the queue
// is then read once in it). Called with the tables' cache locked: that lock is taken
// before the watches' lock, never after it.
bool watchfolders(const std::string& dir, const std::string& root, Quiet* q);
bool stillquiet(const Quiet& q, bool held);
// The queue of changes is to be read again (a new search, a change made here).
void watchesstale();
// Write protection through a hard link: the read-only drive (0 = A) one of whose files
// is the host file dev/ino, or -1. Only a file with more than one link can be one; the
// index of those on read-only drives is made on first need and again after any change
// under a read-only drive's folder (all of them watched; where they cannot be, again at
// each need), so a read-only drive of any size stays protected.
int readonlyowner(dev_t dev, ino_t ino);

struct Resolved {
    std::string host;       // host path of the whole path
    std::string hostdir;    // host path of the directory holding the last name
    const Name* last = nullptr;
    std::shared_ptr<const Table> dirtable;
    bool isroot = false;
    Chain chain;    // the directories from the root to hostdir, hostdir first
};
int resolve(const DosPath& p, Resolved* r);

// What the look at an entry saw (n.seen set), as its stat.
void seenstat(const Name& n, struct stat* st);
// In an open search (holdfolders), the look it took at the folder above t's: t's host
// "..", where t's folder is the directory its parent lists under its name (not a link to
// another place, nor a file system mounted there) and the parent's table still matches
// that look. False when that is not known: the caller looks at ".." itself.
bool heldparent(const Table& t, struct stat* st);

// The host directory of a DOS directory (all of p's parts are directories).
// With tab, the directory's table as well (null: DOSERR_NOPATH).
int resolvedir(const DosPath& p, std::string* hostdir,
               std::shared_ptr<const Table>* tab = nullptr);

// Device names (CON, NUL ...) -> device code, or 0.
enum { DEV_CON = 1, DEV_NUL = 2, DEV_AUX = 3, DEV_PRN = 4 };
int devicename(const std::string& dosname);

bool validchar(unsigned char c);
// DOS's upper case of a code page 437 character: an accented letter with a capital of
// its own takes it (ü -> Ü), the others lose the accent (â -> A), as in DOS's table.
unsigned char dosupper(unsigned char c);
// The 8.3 form of a host name (UTF-8), each character in code page 437; false when it is
// not a DOS name, or has a character the code page has not.
bool hostfcb(const char* host, char* fcb);
// The host name (UTF-8, lower case) for a DOS name that no host name has yet.
std::string hostform(const std::string& dosname);
// The 8.3 form of a name: fcb template (11 bytes, blank-padded); false when it is not
// a DOS name. Upper-cases; cuts long parts to 8 + 3 when cut is set.
bool tofcb(const char* name, char* fcb, bool wild, bool cut);
void fcbtoname(const char* fcb, char* out);     // "NAME    EXT" -> "NAME.EXT"
bool fcbmatch(const char* pattern, const char* fcb);

// ---- attributes (dos_names.cpp)
// Attributes of a host file from its stat and extended attribute.
// dfd: the host directory holding n, open, for faster look-ups (or -1).
int attrof(const std::string& hostpath, const struct stat& st, const Name* n, int drive,
           int dfd = -1);
// The same for entry i of a table, with what prefetchattrs read where that still holds.
int attrof(const Table& t, size_t i, const std::string& hostpath, const struct stat& st,
           int drive, int dfd);
// The same, the host path made from the table's directory only where it is needed.
int attrof(const Table& t, size_t i, const struct stat& st, int drive, int dfd);
// The file dev/ino is about to be asked for (attrof): its place in the cache of stored
// attributes is brought near meanwhile (a first walk over a large drive finds it in
// memory not touched for a while).
void attrsoon(dev_t dev, ino_t ino);
int setattrs(const std::string& hostpath, const struct stat& st, int attr, int drive);
// Read the stored attributes of a large directory's names ahead, several at a time, for a
// search that is about to look at them: attrof then finds them without a host call while
// the file has not changed since. wanted(name, arg) says which names the search will look
// at. dfd: the directory, open (or -1).
void prefetchattrs(const Table& t, const std::string& hostdir, int dfd, int drive,
                   bool (*wanted)(const Name&, const void*), const void* arg);
// The attributes of entry i of a table, a plain file, from its stored byte alone (no
// look at the file: the read-only bit is not among them); -1 when the file is gone.
int storedbitsof(const Table& t, size_t i, int drive, int dfd);
void setarchive(const std::string& hostpath, int drive);   // a file was written
bool xattrsupported(const std::string& hostpath, int drive);

// A host name in code page 437, '_' for a character the code page has not (or a byte
// that is not UTF-8); false when there was any such.
bool incp437(const char* host, std::string* out);
// The extended attribute that holds a drive's volume label.
inline constexpr char kLabelName[] = "user.dos.label";

// DOS packed date/time of a host time.
void packtime(time_t t, unsigned* date, unsigned* time);
time_t unpacktime(unsigned date, unsigned time);

// Special file systems (proc, sysfs, devtmpfs ...): their device numbers.
bool specialdev(dev_t dev);

// ---- handles (dos_files.cpp)
void resethandles();
// The bytes gathered for every open file reach the host (dos_files.cpp): before any
// service that names a path and before a program starts.
void flushwrites();
// ---- searches (dos_find.cpp)
void resetfind();
// ---- memory (dos_mem.cpp)
void resetmem();
// ---- vectors (dos_state.cpp)
void resetvectors();

}  // namespace dosi
