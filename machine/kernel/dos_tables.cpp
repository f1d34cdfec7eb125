// The machine's DOS: the tables of host directories (their DOS names and the aliases
// of host names, kept while the directories are unchanged), the walks through them,
// and what the search for a program learns of the folders it looks in.
#include "machine/kernel/kernel_internal.h"
#include "machine/kernel/kernel_walk.h"

#include "machine/console/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <thread>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace dosi {

// ---------------------------------------------------------------------------
// Host directory tables.
namespace {

std::string aliasbasis(const std::string& host, bool exe, std::string* ext) {
    size_t start = host.find_first_not_of('.');
    std::string s = start == std::string::npos ? std::string() : host.substr(start);
    size_t dot = s.rfind('.');
    std::string base = dot == std::string::npos ? s : s.substr(0, dot);
    std::string e = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    auto clean = [](const std::string& in, size_t max) {
        std::string cp, o;
        incp437(in.c_str(), &cp);
        for (unsigned char c : cp) {
            if (o.size() == max)
                break;
            if (c == ' ' || c == '.')
                continue;
            c = dosupper(c);
            o += validchar(c) ? static_cast<char>(c) : '_';
        }
        return o;
    };
    std::string b = clean(base, 8);
    *ext = clean(e, 3);
    if (ext->empty() && exe)
        *ext = "EXE";
    if (b.empty())
        b = "_";
    return b;
}

uint32_t fnv1a(const std::string& s, uint32_t seed) {
    uint32_t h = 2166136261u ^ seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The alias of a name whose first characters it shares with another name that needs one:
// the first two characters, four hex digits taken from the whole host name, "~" and a
// digit. It depends on nothing but the host name, so it stays the same while names come
// and go beside it; attempt > 0 gives the next choice when the earlier ones are taken.
std::string hashedalias(const std::string& host, const std::string& base, const std::string& ext,
                        int attempt) {
    static const char hex[] = "0123456789ABCDEF";
    uint32_t h = fnv1a(host, static_cast<uint32_t>(attempt / 9) * 0x9E3779B9u);
    unsigned v = (h >> 16) ^ (h & 0xFFFF);
    char buf[13];
    size_t o = 0;
    for (size_t i = 0; i < 2 && i < base.size(); ++i)
        buf[o++] = base[i];
    for (int sh = 12; sh >= 0; sh -= 4)
        buf[o++] = hex[(v >> sh) & 15];
    buf[o++] = '~';
    buf[o++] = static_cast<char>('1' + attempt % 9);
    if (!ext.empty()) {
        buf[o++] = '.';
        for (size_t i = 0; i < 3 && i < ext.size(); ++i)
            buf[o++] = ext[i];
    }
    return std::string(buf, o);
}

}  // namespace

//
// A directory is listed once (readdir gives the names, their inodes and types) and the
// listing is kept, shared by every host path that reaches the directory, while the
// directory keeps its identity, size and change and modification times: a name made,
// removed or renamed there by any program changes them. Reading it again is left for
// the next time when it changed less than kRacyNs before it was read. What a look at an
// entry finds (file or directory, executable, locked) is kept by the table of each
// path; after forgetall() (another program may have changed entries) the next table of
// the path takes it over and checks each entry again by its identity and change time.

size_t NameIndex::at(std::string_view name) const {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h & (slots.size() - 1);
}

void NameIndex::grow(size_t room) {
    size_t cap = 16;
    while (cap * 3 < room * 4)
        cap *= 2;
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(cap, Slot());
    used = marks = 0;
    for (Slot& o : old)
        if (o.state == kUsed)
            *emplace(std::string_view(o.name), o.value).first = o.value;
}

void NameIndex::reserve(size_t n) {
    if ((n + 1) * 4 > slots.size() * 3)
        grow(std::max(n + 1, used + 1));
}

std::pair<int*, bool> NameIndex::emplace(std::string_view name, int v) {
    if (name.size() > 12)
        name = name.substr(0, 12);   // never so long: DOS names and aliases are 8 + 3
    if ((marks + 1) * 4 > slots.size() * 3)
        grow(used * 2 + 1);
    size_t mask = slots.size() - 1, free = slots.size();
    for (size_t i = at(name);; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.state == kEmpty) {
            Slot& t = slots[free < slots.size() ? free : i];
            if (&t == &s)
                ++marks;
            std::memcpy(t.name, name.data(), name.size());
            t.name[name.size()] = 0;
            t.state = kUsed;
            t.value = v;
            ++used;
            return {&t.value, true};
        }
        if (s.state == kErased) {
            if (free == slots.size())
                free = i;
        } else if (name == s.name) {
            return {&s.value, false};
        }
    }
}

int* NameIndex::find(std::string_view name) {
    if (slots.empty() || name.size() > 12)
        return nullptr;
    size_t mask = slots.size() - 1;
    for (size_t i = at(name);; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.state == kEmpty)
            return nullptr;
        if (s.state == kUsed && name == s.name)
            return &s.value;
    }
}

bool NameIndex::erase(std::string_view name) {
    int* v = find(name);
    if (!v)
        return false;
    Slot* s = reinterpret_cast<Slot*>(reinterpret_cast<char*>(v) - offsetof(Slot, value));
    s->state = kErased;
    --used;
    return true;
}

void NameIndex::clear() {
    slots.clear();
    used = marks = 0;
}

struct Listing : DirState {
    struct Ent {
        std::string host;
        ino_t ino;
        unsigned char type;     // d_type
        bool noext;             // no dot after the first character
        char dos[13];           // the upper-case DOS form of a host name that is one, or ""
    };
    std::vector<Ent> ents;      // in host-name order
    // DOS form -> the entries with it (more than one when names differ only in case),
    // made when it is first asked for: a walk lists whole directories and asks none.
    std::unordered_map<std::string, std::vector<uint32_t>>& forms() const {
        std::call_once(formed, [this] {
            byform.reserve(ents.size());
            for (size_t i = 0; i < ents.size(); ++i)
                if (ents[i].dos[0])
                    byform[ents[i].dos].push_back(static_cast<uint32_t>(i));
        });
        return byform;
    }

private:
    mutable std::once_flag formed;
    mutable std::unordered_map<std::string, std::vector<uint32_t>> byform;
};

namespace {

struct Cache {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<Table>> tables;   // by host path
    // The tables of the epoch before (see forgetall): what they saw is checked again
    // entry by entry rather than looked at anew.
    std::unordered_map<std::string, std::shared_ptr<Table>> previous;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const Listing>> listings;
    // DOS directory (drive, root, "A\B\") -> its host directory, found by a walk
    // through the tables; taken again while every directory of the walk is unchanged.
    // That is checked once in each epoch (forgetall() begins a new one), and otherwise
    // only that the host directory is still the same directory.
    struct Dir {
        std::string host;
        dev_t dev;
        ino_t ino;
        Chain chain;
        unsigned long epoch;
        Quiet quiet;   // the watches that keep the walk known without a look (or none)
    };
    std::unordered_map<std::string, Dir> dirs;
    // Programs searched for and not found in a folder, known so while the folders of the
    // walk to it are quiet: by the text of a path from a drive's root with the drive's
    // folder ("C:\A\NAME|root"), or else by the folder's key and the name
    // ("C:root|A\NAME").
    std::unordered_map<std::string, Quiet> noprogram;
    // Folders whose names are known while the folders of the walk to them are quiet, by
    // the folder's key: the listing then. A program of any other name is known not to be
    // there from those names alone. (Not a holder of the listing: it may still be brought
    // up to date in place, and that change is in the queue of the watches.)
    struct Named {
        Quiet quiet;
        std::weak_ptr<const Listing> listing;
    };
    std::unordered_map<std::string, Named> named;
    // The text of a path from a drive's root with the drive's folder ("C:\A\B|root") ->
    // its key in dirs, for the folders whose walk is known (the folders on PATH, each
    // time a program runs).
    std::unordered_map<std::string, std::string> bytext;
    unsigned long epoch = 1;
    // The folders of walks found unchanged in this epoch (many walks share them).
    std::unordered_map<std::string, DirStamp> checked;
    // An open search (holdfolders): how deep, whether a program started in it, and the
    // folders looked at in it.
    int holds = 0;
    bool released = false;
    std::unordered_map<std::string, struct stat> held;
    // The DOS folders it walked to (by key, see resolve): host folder, table and the walk.
    struct Walked {
        std::string host;
        std::shared_ptr<const Table> table;
        Chain chain;
    };
    std::unordered_map<std::string, Walked> walked;
    std::atomic<unsigned long> listed{0}, looked{0}, inplace{0}, folderstats{0};
    unsigned long uses = 0;   // tables handed out (Table::used)
};
Cache& C() {
    static Cache* c = new Cache;
    return *c;
}

// A search is open and no program has started in it (c locked).
bool searching(const Cache& c) {
    return c.holds > 0 && !c.released;
}

// A look at a host folder to see whether it changed: in an open search, the one it took
// before. 0, or -1 with errno set.
int folderstat(const std::string& host, struct stat* st) {
    Cache& c = C();
    bool hold;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        hold = searching(c);
        if (hold) {
            auto it = c.held.find(host);
            if (it != c.held.end()) {
                *st = it->second;
                return 0;
            }
        }
    }
    c.folderstats++;
    if (::stat(host.c_str(), st) != 0)
        return -1;
    if (hold) {
        std::lock_guard<std::mutex> lk(c.mu);
        if (searching(c)) {
            if (c.held.size() >= 65536)
                c.held.clear();   // a long walk: the folders looked at longest ago go
            c.held[host] = *st;
        }
    }
    return 0;
}

bool sametime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The directory is still the one these figures were taken of.
template <class T>
bool unchanged(const T& t, const struct stat& st) {
    return !t.racy && t.dev == st.st_dev && t.ino == st.st_ino && t.size == st.st_size &&
           sametime(t.mtime, st.st_mtim) && sametime(t.ctime, st.st_ctim);
}

// A table brought up to date in place is read once more when its directory has been
// left alone long enough for any other change to show in its times.
bool dueagain(const DirState& t, const struct stat& st) {
    return t.owed && nowns() - std::max(tsns(st.st_mtim), tsns(st.st_ctim)) >= kRacyNs;
}

template <class T>
void takestat(T& t, const struct stat& st) {
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    t.mtime = st.st_mtim;
    t.ctime = st.st_ctim;
    t.size = st.st_size;
    t.racy = nowns() - std::max(tsns(st.st_mtim), tsns(st.st_ctim)) < kRacyNs;
}

// The identities of a host directory and of every directory above it. What is above is
// taken from an earlier answer for the directory above while that is still the same
// directory (a walk asks for the folders one below the other).
std::vector<std::pair<dev_t, ino_t>> ancestry(const std::string& dir) {
    static std::mutex mu;
    static std::unordered_map<std::string, std::vector<std::pair<dev_t, ino_t>>> known;
    std::vector<std::pair<dev_t, ino_t>> out;
    struct stat a;
    if (::stat(dir.c_str(), &a) == 0)
        out.emplace_back(a.st_dev, a.st_ino);
    fs::path p(dir);
    if (!p.has_parent_path() || p.parent_path() == p)
        return out;
    std::string up = p.parent_path().string();
    std::vector<std::pair<dev_t, ino_t>> above;
    {
        std::lock_guard<std::mutex> lk(mu);
        auto it = known.find(up);
        if (it != known.end())
            above = it->second;
    }
    struct stat u;
    if (above.empty() || ::stat(up.c_str(), &u) != 0 || above[0].first != u.st_dev ||
        above[0].second != u.st_ino)
        above = ancestry(up);
    out.insert(out.end(), above.begin(), above.end());
    std::lock_guard<std::mutex> lk(mu);
    if (known.size() >= 4096)
        known.clear();
    known[dir] = out;
    return out;
}

// The directory last listed on this thread, still open: a search of it, or the looks at
// its entries, take it instead of opening it again.
struct Handoff {
    std::string host;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    bool unread = false;    // opened for a listing that has not been read from it yet
};
thread_local Handoff t_handoff;

void handoff(const std::string& host, const struct stat& st, int fd, bool unread = false) {
    if (t_handoff.fd >= 0)
        ::close(t_handoff.fd);
    t_handoff.host = host;
    t_handoff.dev = st.st_dev;
    t_handoff.ino = st.st_ino;
    t_handoff.fd = fd;
    t_handoff.unread = unread;
}

// The open directory of a host path with these figures, lent (-1 when it is not the
// one last opened).
int lentfd(const std::string& host, const struct stat& st) {
    const Handoff& h = t_handoff;
    return h.fd >= 0 && h.dev == st.st_dev && h.ino == st.st_ino && h.host == host ? h.fd : -1;
}

int lentfd(const Table& t) {
    const Handoff& h = t_handoff;
    return h.fd >= 0 && h.dev == t.dev && h.ino == t.ino && h.host == t.hostdir ? h.fd : -1;
}

// The folders of the walk going on in an open search, open, from the outermost down: a
// folder just below the last of them is opened relative to it, not by its whole path
// (the walk looks at each folder once, and the one above stands for its path meanwhile).
struct WalkFolder {
    std::string host;
    dev_t dev;
    ino_t ino;
    int fd;
};
const size_t kWalkDepth = 16;
thread_local std::vector<WalkFolder> t_walk;

void dropwalk() {
    for (WalkFolder& w : t_walk)
        ::close(w.fd);
    t_walk.clear();
}

// Whether path lies inside folder.
bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The walk's folders that do not hold host (or are host) are done with.
void walkto(const std::string& host) {
    while (!t_walk.empty() && !inside(host, t_walk.back().host)) {
        ::close(t_walk.back().fd);
        t_walk.pop_back();
    }
}

// Open a folder for its listing: relative to the walk's folder just above it, where it
// has one (walking: in an open search), else by its path.
int openlisted(const std::string& hostdir, bool walking) {
    const int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (walking) {
        walkto(hostdir);
        if (!t_walk.empty()) {
            const std::string& up = t_walk.back().host;
            const char* base = hostdir.c_str() + up.size() + (up == "/" ? 0 : 1);
            if (*base && !std::strchr(base, '/'))
                return ::openat(t_walk.back().fd, base, kFlags);
        }
    }
    return ::open(hostdir.c_str(), kFlags);
}

bool walking() {
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    return searching(c);
}

// A directory no table of the path is kept for is about to be listed: opened first, and
// its figures taken from the open directory rather than by walking its path once more.
// The descriptor and *st, or -1.
int opennew(const std::string& hostdir, struct stat* st) {
    bool walk;
    {
        Cache& c = C();
        std::lock_guard<std::mutex> lk(c.mu);
        // A table kept, or kept before a program ran (its listing is likely still good):
        // a look at the folder will do.
        if (c.tables.count(hostdir) || c.previous.count(hostdir))
            return -1;
        walk = searching(c);
    }
    int dfd = openlisted(hostdir, walk);
    if (dfd >= 0 && ::fstat(dfd, st) != 0) {
        ::close(dfd);
        dfd = -1;
    }
    return dfd;
}

std::shared_ptr<Listing> readlisting(const std::string& hostdir, const struct stat& dst) {
    // The directory opened for its table (opennew), or opened now.
    int dfd = t_handoff.unread ? lentfd(hostdir, dst) : -1;
    if (dfd >= 0)
        t_handoff.fd = -1;
    else
        dfd = openlisted(hostdir, walking());
    if (dfd < 0)
        return nullptr;
    C().listed++;
    auto l = std::make_shared<Listing>();
    takestat(*l, dst);
    // Scratch space kept from one directory to the next: a walk reads many small ones.
    static thread_local std::vector<Listing::Ent> found;
    static thread_local std::vector<std::pair<std::string_view, uint32_t>> order;
    found.clear();
    // The entries straight from the host, a buffer at a time (no stream to allocate per
    // directory).
    static thread_local char buf[32768] __attribute__((aligned(8)));
    for (;;) {
        ssize_t got = ::getdents64(dfd, buf, sizeof buf);
        if (got <= 0)
            break;
        for (ssize_t off = 0; off < got;) {
            const struct dirent64* de = reinterpret_cast<const struct dirent64*>(buf + off);
            off += de->d_reclen;
            const char* n = de->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            unsigned char type = de->d_type;
            if (type != DT_REG && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
                continue;   // devices, pipes and sockets are not shown
            Listing::Ent e;
            e.host = n;
            e.ino = de->d_ino;
            e.type = type;
            e.noext = std::strchr(n + 1, '.') == nullptr;
            char fcb[11];
            if (hostfcb(n, fcb))
                fcbtoname(fcb, e.dos);
            else
                e.dos[0] = 0;
            found.push_back(std::move(e));
        }
    }
    handoff(hostdir, dst, dfd);
    // In host-name order: the order of listings, and of the choices between aliases.
    order.resize(found.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = {found[i].host, static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    l->ents.reserve(found.size());
    for (auto& o : order)
        l->ents.push_back(std::move(found[o.second]));
    order.clear();
    found.clear();
    if (found.capacity() > 4096) {
        found.shrink_to_fit();   // not the room of a huge directory for every small one
        order.shrink_to_fit();
    }
    return l;
}

}  // namespace

struct TableWork {
    // The directories along the table's host path: a directory entry that is one of them
    // would make a directory appear inside itself.
    static void ancestors(const Table& t) {
        if (t.haveancestors)
            return;
        t.haveancestors = true;
        t.ancestors = ancestry(t.hostdir);
    }

    // Look at entry i: what it is, whether it is shown. Needs ancestors() first when the
    // entry may be a directory.
    // dfd: the directory, open (or -1), for look-ups that need not walk its path.
    static void look(const Table& t, uint32_t i, int dfd = -1) {
        Table::Look& k = t.looks[i];
        const Listing::Ent& e = t.listing->ents[i];
        if (k.state && k.gen != t.lookgen) {
            // What an earlier table saw holds while the entry is the same file with the
            // same change time (a change of its mode, owner or ACL changes that time).
            k.gen = t.lookgen;
            if (!k.stamped && e.type == DT_REG && !e.noext)
                return;   // known from the listing alone
            if (k.stamped) {
                C().looked++;
                struct stat st;
                if (statentry(t, e, dfd, &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino &&
                    sametime(st.st_ctim, k.ctime)) {
                    keepstat(k, st);
                    return;
                }
            }
            k = Table::Look();
        }
        if (k.state)
            return;
        k.gen = t.lookgen;
        if (e.type == DT_REG && !e.noext) {
            k.state = 2;
            return;
        }
        C().looked++;
        struct stat st;
        k.state = 1;   // a dangling link, a device, a special directory
        if (statentry(t, e, dfd, &st) != 0)
            return;
        // Kept for a later table only when no change can hide in the same clock tick.
        k.stamped = nowns() - tsns(st.st_ctim) >= kRacyNs;
        k.dev = st.st_dev;
        k.ino = st.st_ino;
        k.ctime = st.st_ctim;
        keepstat(k, st);
        if (S_ISREG(st.st_mode)) {
            k.state = 2;
            k.exe = e.noext && (st.st_mode & 0111) && accessentry(t, e, dfd, X_OK) == 0;
        } else if (S_ISDIR(st.st_mode)) {
            if (specialdev(st.st_dev))
                return;
            for (auto& a : t.ancestors)
                if (a.first == st.st_dev && a.second == st.st_ino)
                    return;
            k.state = 3;
            k.locked = !mayenter(t, e, dfd, st);
        }
    }

    static void keepstat(Table::Look& k, const struct stat& st) {
        k.seen = monoticks();
        k.mode = st.st_mode;
        k.size = st.st_size;
        k.mtime = st.st_mtim;
    }
    static int statentry(const Table& t, const Listing::Ent& e, int dfd, struct stat* st) {
        if (dfd >= 0)
            return ::fstatat(dfd, e.host.c_str(), st, 0);
        return ::stat(join(t.hostdir, e.host).c_str(), st);
    }
    static int accessentry(const Table& t, const Listing::Ent& e, int dfd, int mode) {
        if (dfd >= 0)
            return ::faccessat(dfd, e.host.c_str(), mode, 0);
        return ::access(join(t.hostdir, e.host).c_str(), mode);
    }
    // Whether the user may read and enter the folder whose stat is st, as access()
    // answers. Where the user owns it, on a file system of the table's own that decides by
    // the mode bits (no server or daemon of its own), the owner's bits say it: an ACL's
    // entry for the owner is those bits. They grant exactly; they refuse exactly but for
    // the superuser, whom they do not bind. Everywhere else access() is asked. (Whether a
    // file can run is always asked: a mount without exec refuses it whatever the bits.)
    static bool mayenter(const Table& t, const Listing::Ent& e, int dfd, const struct stat& st) {
        static const uid_t me = ::getuid();
        const uid_t kOverflow = 65534;   // the owner shown for an id not mapped here
        if (st.st_uid == me && me != kOverflow && st.st_dev == t.dev && bitsdecide(t, dfd)) {
            if ((st.st_mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR))
                return true;
            if (me != 0)
                return false;
        }
        return accessentry(t, e, dfd, R_OK | X_OK) == 0;
    }
    // The table's file system decides access by the mode bits (and ACLs) alone: a local
    // one of the kinds that do. Learnt once for each device.
    static bool bitsdecide(const Table& t, int dfd) {
        static std::mutex mu;
        static std::vector<std::pair<dev_t, bool>> known;
        {
            std::lock_guard<std::mutex> lk(mu);
            for (auto& k : known)
                if (k.first == t.dev)
                    return k.second;
        }
        struct statfs fs;
        int rc = dfd >= 0 ? ::fstatfs(dfd, &fs) : ::statfs(t.hostdir.c_str(), &fs);
        if (rc != 0)
            return false;
        bool bits = localkind(fs);
        std::lock_guard<std::mutex> lk(mu);
        if (known.size() < 64)
            known.emplace_back(t.dev, bits);
        return bits;
    }

    static bool mayneedancestors(const Table& t, uint32_t i) {
        const Listing::Ent& e = t.listing->ents[i];
        return e.type != DT_REG;
    }

    static Name named(const Table& t, uint32_t i) {
        const Listing::Ent& e = t.listing->ents[i];
        const Table::Look& k = t.looks[i];
        Name nm;
        nm.host = e.host;
        nm.ino = e.ino;
        nm.kind = k.state == 3 ? 'd' : 'f';
        nm.exe = k.exe;
        nm.locked = k.locked;
        if (k.seen) {
            nm.seen = k.seen;
            nm.dev = k.dev;
            nm.statino = k.ino;
            nm.mode = k.mode;
            nm.size = k.size;
            nm.mtime = k.mtime;
            nm.ctime = k.ctime;
        }
        return nm;
    }

    // The entries of a DOS form that are shown.
    static std::vector<uint32_t> shown(const Table& t, const std::string& form) {
        std::vector<uint32_t> out;
        auto it = t.listing->forms().find(form);
        if (it == t.listing->forms().end())
            return out;
        for (uint32_t i : it->second) {
            if (mayneedancestors(t, i))
                ancestors(t);
            look(t, i);
            if (t.looks[i].state >= 2)
                out.push_back(i);
        }
        return out;
    }

    // A name without "~" is a host name upper-cased (when it is a DOS name, unique
    // without regard to case and not an extensionless executable) or such an
    // executable's name with .EXE (when no host name takes that): aliases all have a
    // "~". So it is found from the few entries of its own form and of its base.
    static const Name* findone(const Table& t, const std::string& d) {
        std::vector<uint32_t> same = shown(t, d);
        int at = -1;
        if (same.size() == 1) {
            if (!t.looks[same[0]].exe)
                at = static_cast<int>(same[0]);
        } else if (same.empty() && d.size() > 4 && d.compare(d.size() - 4, 4, ".EXE") == 0) {
            std::vector<uint32_t> base = shown(t, d.substr(0, d.size() - 4));
            if (base.size() == 1 && t.looks[base[0]].exe)
                at = static_cast<int>(base[0]);
        }
        if (at < 0)
            return nullptr;
        auto& slot = t.lone[static_cast<uint32_t>(at)];
        if (!slot) {
            slot = std::make_unique<Name>(named(t, static_cast<uint32_t>(at)));
            std::snprintf(slot->dos, sizeof slot->dos, "%s", d.c_str());
            tofcb(slot->dos, slot->fcb, false, true);
        }
        return slot.get();
    }

    static void completeit(const Table& t);
    // A new table of a path: what the table it replaces saw of the same listing is taken
    // over, each look to be checked again when it is used.
    static void begin(Table& t, const std::shared_ptr<Table>& old) {
        if (old && old->listing == t.listing) {
            std::lock_guard<std::mutex> lk(old->mu);
            // A table that nothing else holds any more gives its looks up, uncopied.
            if (old.use_count() == 1)
                t.looks = std::move(old->looks);
            else
                t.looks = old->looks;
            t.lookgen = old->lookgen + 1;
            t.ancestors = old->ancestors;
            t.haveancestors = old->haveancestors;
            return;
        }
        t.looks.resize(t.listing->ents.size());
    }

    // A name this machine made or removed, taken into the table in place. Only where no
    // other name's DOS name can change by it: a DOS name without "~" that no other entry
    // bears in any case, and that is neither an extensionless executable nor the .EXE
    // name one of them may want. False (the table untouched) otherwise.
    static bool addname(Table& t, Listing& l, const std::string& host, const struct stat* seen);
    static bool dropname(Table& t, Listing& l, const std::string& host);
    // dir: the entry is (or was) not a plain file.
    static bool take(Table& t, Listing& l, const std::string& host, bool added, bool* dir,
                     const struct stat* seen = nullptr) {
        std::lock_guard<std::mutex> lk(t.mu);
        if (!added) {
            size_t p = entryat(l, host);
            *dir = p >= l.ents.size() || l.ents[p].type != DT_REG;
            return dropname(t, l, host);
        }
        if (!addname(t, l, host, seen))
            return false;
        *dir = l.ents[entryat(l, host)].type != DT_REG;
        return true;
    }
    // Entry indices at or past `from` move by `by` (an entry came or went before them).
    static void shiftvalues(NameIndex& m, int from, int by) {
        m.each([&](int& v) {
            if (v >= from)
                v += by;
        });
    }
    static void shiftentries(const Table& t, Listing& l, uint32_t from, int by) {
        for (auto& kv : l.forms())
            for (uint32_t& i : kv.second)
                if (i >= from)
                    i = static_cast<uint32_t>(static_cast<int>(i) + by);
        if (t.lone.empty())
            return;
        std::unordered_map<uint32_t, std::unique_ptr<Name>> moved;
        moved.reserve(t.lone.size());
        for (auto& kv : t.lone)
            moved.emplace(kv.first >= from ? static_cast<uint32_t>(static_cast<int>(kv.first) + by)
                                           : kv.first,
                          std::move(kv.second));
        t.lone.swap(moved);
    }
    // The position of a host name among the entries (or where it would go).
    static size_t entryat(const Listing& l, const std::string& host) {
        return static_cast<size_t>(
            std::lower_bound(l.ents.begin(), l.ents.end(), host,
                             [](const Listing::Ent& e, const std::string& h) { return e.host < h; }) -
            l.ents.begin());
    }
    static size_t nameat(const Table& t, const std::string& host) {
        return static_cast<size_t>(
            std::lower_bound(t.names.begin(), t.names.end(), host,
                             [](const Name& n, const std::string& h) { return n.host < h; }) -
            t.names.begin());
    }
    // A DOS name whose coming or going changes no other name's.
    static bool lonely(const Listing& l, const std::string& form) {
        if (form.empty() || form.find('~') != std::string::npos)
            return false;
        if (form.size() > 4 && form.compare(form.size() - 4, 4, ".EXE") == 0 &&
            l.forms().count(form.substr(0, form.size() - 4)))
            return false;   // an extensionless executable may want it
        return true;
    }
};

bool TableWork::addname(Table& t, Listing& l, const std::string& host, const struct stat* seen) {
    char fcb[11];
    Listing::Ent e;
    if (!hostfcb(host.c_str(), fcb))
        return false;
    fcbtoname(fcb, e.dos);
    if (!lonely(l, e.dos) || l.forms().count(e.dos))
        return false;
    size_t p = entryat(l, host);
    if (p < l.ents.size() && l.ents[p].host == host)
        return false;
    struct stat st;
    if (seen)
        st = *seen;
    else if (::lstat(join(t.hostdir, host).c_str(), &st) != 0)
        return false;
    e.type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : 0;
    e.host = host;
    e.ino = st.st_ino;
    e.noext = std::strchr(host.c_str() + 1, '.') == nullptr;
    if (!e.type || (e.type != DT_DIR && e.noext))
        return false;   // not listed, or it may be an executable shown with .EXE
    uint32_t at = static_cast<uint32_t>(p);
    if (p < l.ents.size())
        shiftentries(t, l, at, 1);   // a name past the last one moves none
    l.ents.insert(l.ents.begin() + static_cast<long>(p), e);
    l.forms()[e.dos].push_back(at);
    t.looks.insert(t.looks.begin() + static_cast<long>(p), Table::Look());
    if (mayneedancestors(t, at))
        ancestors(t);
    look(t, at);
    if (!t.complete || t.looks[at].state < 2)
        return true;
    size_t q = nameat(t, host);
    bool ahead = t.ahead.size() == t.names.size();
    Name nm = named(t, at);
    std::memcpy(nm.dos, e.dos, sizeof nm.dos);
    std::memcpy(nm.fcb, fcb, sizeof nm.fcb);
    t.names.insert(t.names.begin() + static_cast<long>(q), nm);
    if (ahead)
        t.ahead.insert(t.ahead.begin() + static_cast<long>(q), Table::Ahead());
    else
        t.ahead.clear();
    if (q + 1 < t.names.size()) {
        shiftvalues(t.bydos, static_cast<int>(q), 1);
        shiftvalues(t.valid, static_cast<int>(q), 1);
    }
    t.bydos.set(e.dos, static_cast<int>(q));
    t.valid.set(e.dos, static_cast<int>(q));
    return true;
}

bool TableWork::dropname(Table& t, Listing& l, const std::string& host) {
    size_t p = entryat(l, host);
    if (p >= l.ents.size() || l.ents[p].host != host)
        return false;
    const Listing::Ent& e = l.ents[p];
    const Table::Look& k = t.looks[p];
    std::string form = e.dos;
    auto it = l.forms().find(form);
    if (!lonely(l, form) || it == l.forms().end() || it->second.size() != 1)
        return false;
    if (k.exe || (e.noext && e.type != DT_DIR && (k.state == 0 || k.gen != t.lookgen)))
        return false;   // it may have been shown with .EXE
    if (t.complete && k.state == 0)
        return false;
    uint32_t at = static_cast<uint32_t>(p);
    bool shown = k.state >= 2;
    l.forms().erase(it);
    l.ents.erase(l.ents.begin() + static_cast<long>(p));
    t.looks.erase(t.looks.begin() + static_cast<long>(p));
    t.lone.erase(at);
    if (p < l.ents.size())
        shiftentries(t, l, at + 1, -1);
    if (!t.complete || !shown)
        return true;
    size_t q = nameat(t, host);
    if (q >= t.names.size() || t.names[q].host != host) {
        t.complete = false;   // cannot happen: made again from the listing when asked
        t.whole.store(false, std::memory_order_release);
        t.names.clear();
        t.bydos.clear();
        t.valid.clear();
        t.ahead.clear();
        return true;
    }
    t.names.erase(t.names.begin() + static_cast<long>(q));
    if (t.ahead.size() == t.names.size() + 1)
        t.ahead.erase(t.ahead.begin() + static_cast<long>(q));
    else
        t.ahead.clear();
    t.bydos.erase(form);
    t.valid.erase(form);
    if (q < t.names.size()) {
        shiftvalues(t.bydos, static_cast<int>(q) + 1, -1);
        shiftvalues(t.valid, static_cast<int>(q) + 1, -1);
    }
    return true;
}

namespace {

// Every shown name of a directory, in host-name order, gets its DOS name.
void nameall(std::vector<Name>& names, NameIndex& bydos, NameIndex& valid, int dfd,
             const std::string& hostdir) {
    // A name that is a valid DOS name and unique without regard to case is shown
    // upper-cased; an extensionless executable gets .EXE when that is free. Every other
    // name gets an alias: NAME~1.EXT (its first six characters) when no other name here
    // would get the same one; among names that would, the one made first keeps it (it
    // had it before the others came) and the others get the aliases made from their
    // host names. So a name that comes or goes changes no other name's alias, but for
    // two cases: when the first-made name of such a group goes, the next one takes
    // NAME~1.EXT (and its alias made from its host name still finds it); and when a
    // group grows past kBirthGroup names, its first-made one gives NAME~1.EXT up.
    size_t count = names.size();
    enum : uint8_t { NEEDALIAS, VALID, EXEWANTED, DONE };
    std::vector<uint8_t> state(count, NEEDALIAS);
    valid.reserve(count);   // upper-case form -> index, -1 twice
    bydos.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Name& nm = names[i];
        if (!hostfcb(nm.host.c_str(), nm.fcb))
            continue;
        fcbtoname(nm.fcb, nm.dos);
        auto r = valid.emplace(nm.dos, static_cast<int>(i));
        if (!r.second) {
            if (*r.first >= 0)
                state[*r.first] = NEEDALIAS;
            *r.first = -1;
            continue;
        }
        state[i] = VALID;
    }
    for (size_t i = 0; i < count; ++i) {
        if (state[i] != VALID)
            continue;
        Name& nm = names[i];
        if (nm.exe && nm.fcb[8] == ' ') {
            state[i] = EXEWANTED;
            continue;
        }
        state[i] = DONE;
        bydos.emplace(nm.dos, static_cast<int>(i));
    }
    auto assign = [&](size_t i, const std::string& dn) {
        Name& nm = names[i];
        std::memcpy(nm.dos, dn.c_str(), std::min(dn.size() + 1, sizeof nm.dos));
        nm.dos[sizeof nm.dos - 1] = 0;
        tofcb(nm.dos, nm.fcb, false, true);
        bydos.emplace(dn, static_cast<int>(i));
        state[i] = DONE;
    };
    for (size_t i = 0; i < count; ++i) {
        if (state[i] != EXEWANTED)
            continue;
        std::string e = std::string(names[i].dos) + ".EXE";
        if (!bydos.count(e) && !valid.count(e))
            assign(i, e);
        else
            state[i] = NEEDALIAS;
    }
    if (std::find(state.begin(), state.end(), NEEDALIAS) == state.end())
        return;   // no name needs an alias
    // The groups of names that would share NAME~1.EXT.
    std::vector<std::string> bases(count), exts(count), groupnames;
    std::vector<int> group(count, -1);
    std::vector<bool> tookfirst(count, false);
    std::unordered_map<std::string, int> groupids;
    for (size_t i = 0; i < count; ++i) {
        if (state[i] != NEEDALIAS)
            continue;
        bases[i] = aliasbasis(names[i].host, names[i].exe, &exts[i]);
        std::string g = bases[i].substr(0, 6) + "~1";
        if (!exts[i].empty())
            g += "." + exts[i];
        auto r = groupids.emplace(g, static_cast<int>(groupnames.size()));
        if (r.second)
            groupnames.push_back(g);
        group[i] = r.first->second;
    }
    groupids.clear();
    // Of each group, the first made: the earliest birth time, then the first in host-name
    // order; none where the file system keeps no birth times, and none in a group of more
    // than kBirthGroup names (NAME~1 would tell little among so many, and so many birth
    // times take long to read).
    const long long kNoBirth = -1;
    const int kBirthGroup = 64;
    struct Group {
        int members = 0;
        bool nobirth = false;
        long long born = 0;
        size_t eldest = 0;
    };
    std::vector<Group> groups(groupnames.size());
    for (size_t i = 0; i < count; ++i)
        if (group[i] >= 0 && groups[group[i]].members++ == 0)
            groups[group[i]].eldest = i;
    std::vector<size_t> grouped;
    for (size_t i = 0; i < count; ++i) {
        if (group[i] < 0)
            continue;
        Group& g = groups[group[i]];
        if (g.members > kBirthGroup)
            g.nobirth = true;
        else if (g.members > 1)
            grouped.push_back(i);
    }
    std::vector<long long> births(grouped.size());
    int own = -1;   // the directory, opened here when the caller had no need of it
    if (!grouped.empty() && dfd < 0)
        dfd = own = ::open(hostdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    parallelfor(grouped.size(), [&](size_t j) {
        struct statx sx;
        births[j] = ::statx(dfd, names[grouped[j]].host.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                            (sx.stx_mask & STATX_BTIME)
                        ? static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL +
                              sx.stx_btime.tv_nsec
                        : kNoBirth;
    });
    if (own >= 0)
        ::close(own);
    for (size_t j = 0; j < grouped.size(); ++j) {
        Group& g = groups[group[grouped[j]]];
        if (births[j] == kNoBirth)
            g.nobirth = true;
        else if (grouped[j] == g.eldest || births[j] < g.born) {
            g.born = births[j];
            g.eldest = grouped[j];
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (group[i] < 0)
            continue;
        const Group& g = groups[group[i]];
        const std::string& first = groupnames[group[i]];
        if (!g.nobirth && g.eldest == i && !bydos.count(first)) {
            assign(i, first);
            tookfirst[i] = true;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (state[i] != NEEDALIAS)
            continue;
        for (int attempt = 0;; ++attempt) {
            std::string c = hashedalias(names[i].host, bases[i], exts[i], attempt);
            if (!bydos.count(c)) {
                assign(i, c);
                break;
            }
        }
    }
    // The names that took NAME~1.EXT can be found by the alias made from their host names
    // as well: they had it while an earlier-made name of their group was there.
    for (size_t i = 0; i < count; ++i)
        if (tookfirst[i])
            bydos.emplace(hashedalias(names[i].host, bases[i], exts[i], 0),
                             static_cast<int>(i));   // never in place of another name
}

}  // namespace

void TableWork::completeit(const Table& t) {
    if (t.complete)
        return;
    const Listing& l = *t.listing;
    std::vector<uint32_t> todo;
    bool dirs = false, stats = false;
    for (uint32_t i = 0; i < l.ents.size(); ++i)
        if (!t.looks[i].state || t.looks[i].gen != t.lookgen) {
            todo.push_back(i);
            dirs = dirs || mayneedancestors(t, i);
            // A plain file with an extension is known from the listing alone.
            stats = stats || l.ents[i].type != DT_REG || l.ents[i].noext || t.looks[i].stamped;
        }
    if (dirs)
        ancestors(t);
    specialdev(0);   // read the mount table before the looks are shared among threads
    int lent = lentfd(t);
    int dfd = lent >= 0 || !stats ? lent : ::open(t.hostdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    parallelfor(todo.size(), [&](size_t j) { look(t, todo[j], dfd); });
    t.names.reserve(l.ents.size());
    for (uint32_t i = 0; i < l.ents.size(); ++i)
        if (t.looks[i].state >= 2)
            t.names.push_back(named(t, i));
    nameall(t.names, t.bydos, t.valid, dfd, t.hostdir);
    if (dfd >= 0 && dfd != lent)
        ::close(dfd);
    t.complete = true;
}

const Name* Table::find(const std::string& dosname) const {
    std::lock_guard<std::mutex> lk(mu);
    if (!complete && dosname.find('~') == std::string::npos)
        return TableWork::findone(*this, dosname);
    TableWork::completeit(*this);
    const int* at = bydos.find(dosname);
    return at ? &names[*at] : nullptr;
}

const std::vector<Name>& Table::all() const {
    // A search asks for the names at every step: once they are whole, without the lock
    // (a table is changed in place only while nothing else holds it).
    if (whole.load(std::memory_order_acquire))
        return names;
    std::lock_guard<std::mutex> lk(mu);
    TableWork::completeit(*this);
    whole.store(complete, std::memory_order_release);
    return names;
}

size_t Table::Clashes::count(const std::string& dosname) const {
    std::lock_guard<std::mutex> lk(t->mu);
    if (t->complete)
        return t->valid.count(dosname);
    return TableWork::shown(*t, dosname).empty() ? 0 : 1;
}

std::shared_ptr<const Table> table(const std::string& hostdir) {
    struct stat st;
    // A folder no table is kept for is opened at once; the others are looked at (once in
    // an open search).
    int dfd = opennew(hostdir, &st);
    if (dfd < 0 && folderstat(hostdir, &st) != 0)
        return nullptr;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return nullptr;
    }
    if (dfd >= 0)
        handoff(hostdir, st, dfd, true);
    Cache& c = C();
    std::shared_ptr<const Listing> listing;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        auto it = c.tables.find(hostdir);
        if (it != c.tables.end() && unchanged(*it->second, st) && !dueagain(*it->second, st)) {
            it->second->used = ++c.uses;
            return it->second;
        }
        auto li = c.listings.find({st.st_dev, st.st_ino});
        if (li != c.listings.end() && unchanged(*li->second, st) && !dueagain(*li->second, st))
            listing = li->second;
    }
    if (!listing) {
        auto l = readlisting(hostdir, st);
        if (!l)
            return nullptr;
        listing = l;
    }
    auto t = std::make_shared<Table>();
    takestat(*t, st);
    t->racy = listing->racy;
    t->hostdir = hostdir;
    t->listing = listing;
    std::shared_ptr<Table> old;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        auto p = c.previous.find(hostdir);
        if (p != c.previous.end()) {
            old = p->second;
            c.previous.erase(p);
        }
    }
    TableWork::begin(*t, old);
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.tables.size() >= 256) {
        // The half used longest ago goes: a walk keeps the directories above it.
        unsigned long since = c.uses - 128;
        for (auto it = c.tables.begin(); it != c.tables.end();)
            it = it->second->used <= since ? c.tables.erase(it) : std::next(it);
    }
    t->used = ++c.uses;
    if (c.listings.size() >= 256)
        c.listings.clear();
    c.tables[hostdir] = t;
    if (!listing->racy)
        c.listings[{st.st_dev, st.st_ino}] = listing;
    return t;
}

void forget(const std::string& hostdir) {
    watchesstale();   // the change is in the queue: what rests on the folder is read again
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.tables.find(hostdir);
    if (it != c.tables.end()) {
        // Every path to the directory: its listing is shared.
        std::pair<dev_t, ino_t> id{it->second->dev, it->second->ino};
        c.listings.erase(id);
        for (auto t = c.tables.begin(); t != c.tables.end();)
            t = t->second->dev == id.first && t->second->ino == id.second ? c.tables.erase(t)
                                                                           : std::next(t);
    }
    c.previous.erase(hostdir);
    c.checked.clear();
    c.dirs.clear();
    c.held.clear();
    c.walked.clear();
}

void changed(const std::string& hostdir, const std::string& hostpath, bool added,
             const struct stat* seen) {
    watchesstale();
    size_t slash = hostpath.rfind('/');
    std::string name = slash == std::string::npos ? hostpath : hostpath.substr(slash + 1);
    Cache& c = C();
    {
        std::lock_guard<std::mutex> lk(c.mu);
        c.walked.clear();   // an open search's walks hold tables too
        auto it = c.tables.find(hostdir);
        struct stat st;
        // Only a table no search or other path holds: theirs stay as they were.
        if (it != c.tables.end() && it->second.use_count() == 1 && !name.empty() &&
            ::stat(hostdir.c_str(), &st) == 0 && st.st_dev == it->second->dev &&
            st.st_ino == it->second->ino) {
            Table& t = *it->second;
            auto li = c.listings.find({t.dev, t.ino});
            bool kept = li != c.listings.end() && li->second == t.listing;
            if (t.listing.use_count() == (kept ? 2 : 1)) {
                // Nothing but this table and the cache reaches the listing.
                Listing& l = const_cast<Listing&>(*t.listing);
                bool dir = false;
                if (TableWork::take(t, l, name, added, &dir, seen)) {
                    c.held.erase(hostdir);
                    c.walked.clear();
                    takestat(t, st);
                    takestat(l, st);
                    t.racy = l.racy = false;
                    t.owed = l.owed = true;
                    if (!kept)
                        c.listings[{st.st_dev, st.st_ino}] = t.listing;
                    c.previous.erase(hostdir);
                    if (dir) {
                        // The ways to directories may have changed; a file changes none.
                        c.checked.clear();
                        c.dirs.clear();
                    }
                    c.inplace++;
                    return;
                }
            }
        }
    }
    forget(hostdir);
}

bool heldparent(const Table& t, struct stat* st) {
    const std::string& h = t.hostdir;
    std::string up = hostparent(h);
    if (up.empty() || h.back() == '/')
        return false;
    const char* name = h.c_str() + h.rfind('/') + 1;
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.holds == 0 || c.released)
        return false;
    auto hi = c.held.find(up);
    if (hi == c.held.end())
        return false;
    auto ti = c.tables.find(up);
    if (ti == c.tables.end() || !unchanged(*ti->second, hi->second) || ti->second->dev != t.dev)
        return false;
    const Listing& l = *ti->second->listing;
    size_t i = TableWork::entryat(l, name);
    if (i >= l.ents.size() || l.ents[i].host != name || l.ents[i].type != DT_DIR ||
        l.ents[i].ino != t.ino)
        return false;
    *st = hi->second;
    return true;
}

int opendirof(const Table& t) {
    int fd = lentfd(t);
    if (fd >= 0) {
        t_handoff.fd = -1;
        return fd;
    }
    if (!t_walk.empty() && t_walk.back().host == t.hostdir && t_walk.back().dev == t.dev &&
        t_walk.back().ino == t.ino) {
        fd = t_walk.back().fd;   // the walk's, back to it when the search is over
        t_walk.pop_back();
        return fd;
    }
    return ::open(t.hostdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void lenddirof(const Table& t, int fd) {
    if (fd < 0)
        return;
    if (walking()) {
        // The walk goes on below it next, or leaves it.
        walkto(t.hostdir);
        if ((t_walk.empty() || t_walk.back().host != t.hostdir) && t_walk.size() < kWalkDepth) {
            t_walk.push_back({t.hostdir, t.dev, t.ino, fd});
            return;
        }
    }
    if (lentfd(t) >= 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    st.st_dev = t.dev;
    st.st_ino = t.ino;
    handoff(t.hostdir, st, fd);
}

void forgetall() {
    handoff("", {}, -1);
    dropwalk();
    watchesstale();
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    c.previous.swap(c.tables);
    c.tables.clear();
    c.checked.clear();
    c.held.clear();
    c.walked.clear();
    ++c.epoch;
}

void holdfolders(bool open) {
    Cache& c = C();
    {
        std::lock_guard<std::mutex> lk(c.mu);
        if (open) {
            if (c.holds++ > 0)
                return;
        } else {
            if (c.holds == 0 || --c.holds > 0)
                return;
            c.released = false;
            c.held.clear();
            c.walked.clear();
        }
    }
    if (!open)
        dropwalk();   // the walk is over: its folders are closed
    watchesstale();
}

void releasefolders() {
    dropwalk();
    Cache& c = C();
    {
        std::lock_guard<std::mutex> lk(c.mu);
        if (c.holds > 0)
            c.released = true;
        c.held.clear();
        c.walked.clear();
    }
    watchesstale();
}

namespace {

// A search for a program, by its folder's key and its name, that found none there.
bool knownnoprogram(const std::string& key) {
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.noprogram.find(key);
    return it != c.noprogram.end() && stillquiet(it->second, searching(c));
}

std::string dirkey(const DosPath& p, size_t n);

// The folder holds no program of the name, known from the names it listed when the walk
// to it was last found quiet (none of them could be one); kept then under the program's
// key as well.
bool namednoprogram(const std::string& folder, const std::string& name, const std::string& key) {
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.named.find(folder);
    if (it == c.named.end())
        return false;
    std::shared_ptr<const Listing> l = it->second.listing.lock();
    if (!l || !stillquiet(it->second.quiet, searching(c)))
        return false;
    auto& forms = l->forms();
    for (const char* ext : {"", ".COM", ".EXE", ".BAT"})
        if (forms.count(name + ext))
            return false;
    if (c.noprogram.size() >= 1024)
        c.noprogram.clear();
    c.noprogram[key] = it->second.quiet;
    return true;
}

// Keep that r's folder holds no program of the name, when that is known from the names
// it lists alone (no entry that could be one, whatever a look at it found) and the
// folders of the walk to it are watched and, once watched, still as they were read. The
// folder's names are kept too, for other names, and its walk is known by the watches.
void learnnoprogram(const std::string& key, const DosPath& p, const Resolved& r,
                    const std::string& name) {
    const Table& t = *r.dirtable;
    if (t.racy || t.owed || !r.chain)
        return;
    auto& forms = t.listing->forms();
    for (const char* ext : {"", ".COM", ".EXE", ".BAT"})
        if (forms.count(name + ext))
            return;
    Quiet q;
    if (!watchfolders(r.hostdir, drive(p.drive).root, &q))
        return;
    struct stat here, st;
    if (::stat(r.hostdir.c_str(), &here) != 0 || !unchanged(t, here))
        return;
    for (const ChainLink* l = r.chain.get(); l; l = l->up.get()) {
        bool self = l->stamp.host == r.hostdir;
        if ((!self && ::stat(l->stamp.host.c_str(), &st) != 0) ||
            !unchanged(l->stamp, self ? here : st))
            return;
    }
    std::string folder = dirkey(p, p.parts.size() - 1);
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    auto d = c.dirs.find(folder);
    if (d != c.dirs.end() && d->second.host == r.hostdir && d->second.chain == r.chain &&
        d->second.quiet.marks.empty())
        d->second.quiet = q;   // the same walk, watched and looked at now
    if (c.named.size() >= 1024)
        c.named.clear();
    c.named[folder] = {q, t.listing};
    if (c.noprogram.size() >= 1024)
        c.noprogram.clear();
    c.noprogram[key] = std::move(q);
}

}  // namespace

TableCounters tablecounters() {
    TableCounters n;
    n.listings = C().listed;
    n.looks = C().looked;
    n.inplace = C().inplace;
    n.folderstats = C().folderstats;
    return n;
}

namespace {

// A path from a drive's root is the same path whatever the current directories: its text
// with the drive's folder ("C:\A\B|root") keys what is known of it without a parse. ""
// for any other path, or when the drive is not ready.
std::string rootedtext(const char* dospath) {
    if (!dospath || !std::isalpha(static_cast<unsigned char>(dospath[0])) || dospath[1] != ':' ||
        dospath[2] != '\\')
        return "";
    int d = std::toupper(static_cast<unsigned char>(dospath[0])) - 'A';
    Fault f;
    if (driveready(d, false, f, DOSERR_NOPATH) != 0 || f.code >= 0)
        return "";
    return std::string(dospath) + '|' + drive(d).root;
}

// The key of the DOS directory made of the first n parts of p.
std::string dirkey(const DosPath& p, size_t n) {
    std::string key;
    key.reserve(drive(p.drive).root.size() + 13 * n + 3);   // made in one block
    key += static_cast<char>('A' + p.drive);
    key += ':';
    key += drive(p.drive).root;
    key += '|';
    for (size_t i = 0; i < n; ++i) {
        key += p.parts[i];
        key += '\\';
    }
    return key;
}

DirStamp stampof(const Table& t) {
    DirStamp s;
    static_cast<DirState&>(s) = t;
    s.host = t.hostdir;
    return s;
}

// The host directory known for key, while it holds: "" when it is not known. With id,
// the caller checks that the directory is still the one known (*id gets its device and
// inode); without, that is checked here.
std::string knowndir(const std::string& key, Chain* chain,
                     std::pair<dev_t, ino_t>* id = nullptr) {
    Cache& c = C();
    Cache::Dir d;
    unsigned long epoch;
    bool calm = false;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        auto it = c.dirs.find(key);
        if (it == c.dirs.end())
            return "";
        epoch = c.epoch;
        // The walk's directories only where they are to be checked or asked for.
        d.host = it->second.host;
        d.dev = it->second.dev;
        d.ino = it->second.ino;
        d.epoch = it->second.epoch;
        if (chain || d.epoch != epoch)
            d.chain = it->second.chain;
        // Watched folders that have not changed since the walk was checked need no look.
        if (!id || d.epoch != epoch)
            calm = stillquiet(it->second.quiet, searching(c));
    }
    struct stat st;
    if (d.epoch != epoch && !calm) {
        // Watched first, then looked at: a change after the look is seen by the watches.
        Quiet q;
        bool watched = key.size() > 2 && key[1] == ':' &&
                       watchfolders(d.host, drive(key[0] - 'A').root, &q);
        auto same = [](const DirStamp& a, const DirStamp& b) {
            return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
                   sametime(a.mtime, b.mtime) && sametime(a.ctime, b.ctime);
        };
        for (const ChainLink* l = d.chain.get(); l; l = l->up.get()) {
            const DirStamp& s = l->stamp;
            if (!watched) {
                std::lock_guard<std::mutex> lk(c.mu);
                auto k = c.checked.find(s.host);
                if (k != c.checked.end() && same(k->second, s))
                    continue;
            }
            if ((watched ? ::stat(s.host.c_str(), &st) : folderstat(s.host, &st)) != 0 ||
                !unchanged(s, st))
                return "";
            std::lock_guard<std::mutex> lk(c.mu);
            if (c.checked.size() >= 1024)
                c.checked.clear();
            c.checked[s.host] = s;
        }
        std::lock_guard<std::mutex> lk(c.mu);
        auto it = c.dirs.find(key);
        if (it != c.dirs.end()) {
            it->second.epoch = epoch;
            if (watched && it->second.host == d.host && it->second.chain == d.chain)
                it->second.quiet = std::move(q);
        }
    }
    if (id)
        *id = {d.dev, d.ino};
    else if (!calm &&
             (folderstat(d.host, &st) != 0 || st.st_dev != d.dev || st.st_ino != d.ino))
        return "";
    if (chain)
        *chain = std::move(d.chain);
    return d.host;
}

// In an open search, the folder a walk reached by key before (learn: remember this one).
bool walkedto(const std::string& key, std::string* host, std::shared_ptr<const Table>* t,
              Chain* chain, bool learn = false) {
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.holds == 0 || c.released)
        return false;
    if (learn) {
        if (c.walked.size() >= 256)
            c.walked.clear();   // a long walk: the folders it left go
        c.walked[key] = {*host, *t, *chain};
        return true;
    }
    auto it = c.walked.find(key);
    if (it == c.walked.end())
        return false;
    *host = it->second.host;
    *t = it->second.table;
    *chain = it->second.chain;
    (*t)->used = ++c.uses;   // a walk below it: kept while the walk goes on
    return true;
}

void learndir(const std::string& key, const std::string& host, const struct stat& st,
              Chain chain) {
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.dirs.size() >= 1024)
        c.dirs.clear();
    c.dirs[key] = {host, st.st_dev, st.st_ino, std::move(chain), c.epoch, {}};
}

}  // namespace

int resolve(const DosPath& p, Resolved* r) {
    flushwrites();
    std::string host = drive(p.drive).root;
    if (host.empty())
        return DOSERR_NOPATH;
    r->chain = nullptr;
    if (p.parts.empty()) {
        r->isroot = true;
        r->host = host;
        r->hostdir = host;
        r->last = nullptr;
        return 0;
    }
    r->isroot = false;
    // The directory holding the last name, from the cache when it is still there.
    std::string key;
    size_t start = 0;
    std::shared_ptr<const Table> known;
    if (p.parts.size() > 1) {
        key = dirkey(p, p.parts.size() - 1);
        if (walkedto(key, &host, &known, &r->chain)) {
            start = p.parts.size() - 1;
        } else {
            std::pair<dev_t, ino_t> id;
            std::string h = knowndir(key, &r->chain, &id);
            if (!h.empty()) {
                auto t = table(h);
                if (t && t->dev == id.first && t->ino == id.second) {
                    host = h;
                    start = p.parts.size() - 1;
                    known = t;
                    walkedto(key, &host, &known, &r->chain, true);
                }
            }
        }
    }
    if (start == 0)
        r->chain = nullptr;   // the walk is made from the root, folder by folder
    for (size_t i = start; i < p.parts.size(); ++i) {
        auto t = known ? known : table(host);
        known = nullptr;
        if (!t)
            return DOSERR_NOPATH;
        if (start == 0)
            r->chain = std::make_shared<const ChainLink>(ChainLink{stampof(*t), std::move(r->chain)});
        const Name* n = t->find(p.parts[i]);
        if (i + 1 < p.parts.size()) {
            if (!n || n->kind != 'd' || n->locked)
                return DOSERR_NOPATH;
            host = join(host, n->host);
        } else {
            if (start == 0 && !key.empty()) {
                struct stat st;
                st.st_dev = t->dev;
                st.st_ino = t->ino;
                learndir(key, host, st, r->chain);
            }
            r->hostdir = host;
            r->dirtable = t;
            r->last = n;
            r->host = join(host, n ? n->host : hostform(p.parts[i]));
        }
    }
    return 0;
}

void seenstat(const Name& n, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_dev = n.dev;
    st->st_ino = n.statino;
    st->st_mode = n.mode;
    st->st_size = n.size;
    st->st_mtim = n.mtime;
    st->st_ctim = n.ctime;
}

int resolvedir(const DosPath& p, std::string* hostdir, std::shared_ptr<const Table>* tab) {
    flushwrites();
    std::string key;
    if (!p.parts.empty()) {
        key = dirkey(p, p.parts.size());
        std::pair<dev_t, ino_t> id;
        std::string h = knowndir(key, nullptr, tab ? &id : nullptr);
        if (!h.empty() && !tab) {
            *hostdir = h;
            return 0;
        }
        if (!h.empty()) {
            // The table's own look at the directory tells that it is still the one known.
            auto t = table(h);
            if (t && t->dev == id.first && t->ino == id.second) {
                *hostdir = h;
                *tab = std::move(t);
                return 0;
            }
        }
    }
    Resolved r;
    int e = resolve(p, &r);
    if (e)
        return e;
    if (!r.isroot && (!r.last || r.last->kind != 'd' || r.last->locked))
        return DOSERR_NOPATH;
    *hostdir = r.host;
    struct stat st;
    // A look at the directory taken a moment ago will do for its stamp: had it changed
    // since, the stamp would only fail to match later, and the walk be made again.
    const long long kRecentNs = 1000000000LL;
    bool recent = r.last && r.last->seen && monoticks() - r.last->seen < kRecentNs;
    if (recent)
        seenstat(*r.last, &st);
    // The walk to the folder above, where resolve took it from what was known.
    std::pair<dev_t, ino_t> id;
    Chain chain = r.chain;
    bool chained = chain || p.parts.size() < 2 ||
                   !knowndir(dirkey(p, p.parts.size() - 1), &chain, &id).empty();
    if (!key.empty() && chained && (recent || ::stat(r.host.c_str(), &st) == 0)) {
        DirStamp s;
        s.host = r.host;
        takestat(s, st);
        learndir(key, r.host, st, std::make_shared<const ChainLink>(ChainLink{s, std::move(chain)}));
    }
    if (tab && !(*tab = table(r.host)))
        return DOSERR_NOPATH;
    return 0;
}

}  // namespace dosi

using namespace dosi;

int dos_tohost(const char* dospath, std::string* host) {
    // A directory already walked to (the folders on PATH, each time a program runs),
    // found by its text where that is a path from its drive's root.
    std::string text = rootedtext(dospath);
    if (!text.empty()) {
        std::string key;
        {
            Cache& c = C();
            std::lock_guard<std::mutex> lk(c.mu);
            auto it = c.bytext.find(text);
            if (it != c.bytext.end())
                key = it->second;
        }
        if (!key.empty()) {
            std::string h = knowndir(key, nullptr);
            if (!h.empty()) {
                *host = h;
                return 0;
            }
        }
    }
    DosPath p;
    int e = parsepath(dospath, &p, false);
    if (e)
        return e;
    Fault f;
    e = driveready(p.drive, false, f);
    if (e)
        return e;
    if (!p.parts.empty()) {
        std::string key = dirkey(p, p.parts.size());
        std::string h = knowndir(key, nullptr);
        if (!h.empty()) {
            if (!text.empty()) {
                Cache& c = C();
                std::lock_guard<std::mutex> lk(c.mu);
                if (c.bytext.size() >= 1024)
                    c.bytext.clear();
                c.bytext[text] = std::move(key);
            }
            *host = h;
            return 0;
        }
    }
    Resolved r;
    e = resolve(p, &r);
    if (e)
        return e;
    *host = r.host;
    return 0;
}

// ---------------------------------------------------------------------------
// Searches for programs (load and execute, the shell's PATH search).

void dos_holdfolders(bool open) {
    dosi::holdfolders(open);
}

void dos_releasefolders() {
    dosi::releasefolders();
}

int dos_noprogram(const char* dospath) {
    std::string key = dosi::rootedtext(dospath);
    if (!key.empty() && dosi::knownnoprogram(key))
        return 1;
    dosi::DosPath p;
    if (dosi::parsepath(dospath, &p) != 0 || p.parts.empty() ||
        p.parts.back().find('.') != std::string::npos)
        return 0;
    dosi::Fault f;
    if (dosi::driveready(p.drive, false, f, DOSERR_NOPATH) != 0 || f.code >= 0)
        return 0;
    const std::string& name = p.parts.back();
    if (name.find('~') != std::string::npos) {
        key.clear();   // an alias rests on every name listed
    } else {
        std::string folder = dosi::dirkey(p, p.parts.size() - 1);
        if (key.empty()) {
            key = folder + name;
            if (dosi::knownnoprogram(key))
                return 1;
        }
        if (dosi::namednoprogram(folder, name, key))
            return 1;
    }
    dosi::Resolved r;
    int e = dosi::resolve(p, &r);
    if (e == DOSERR_NOPATH)
        return 1;   // no such folder: nothing in it either
    if (e != 0 || !r.dirtable)
        return 0;
    for (const char* ext : {".COM", ".EXE", ".BAT"})
        if (r.dirtable->find(name + ext))
            return 0;
    if (!key.empty())
        dosi::learnnoprogram(key, p, r, name);
    return 1;
}
