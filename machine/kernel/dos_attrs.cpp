// The machine's DOS: the attributes of host files, stored in an extended attribute or
// made from the mode bits.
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
// Attributes.
namespace {

const char kAttrName[] = "user.dos.attrib";

// The stored bytes of the files seen lately, by device and inode, each kept while the
// file's change time stays as it was (writing the attribute changes it). A table of
// fixed size, four ways to a set: a newer file takes the place of an older one, so a
// walk over a drive of millions of files keeps what the last million had.
// A lock held for a few loads and stores: taken and given back without a call into the
// thread library, which costs more than the work it guards (a walk takes it twice a file).
struct ShortLock {
    std::atomic_flag held = ATOMIC_FLAG_INIT;
    void lock() {
        while (held.test_and_set(std::memory_order_acquire))
            while (held.test(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() { held.clear(std::memory_order_release); }
};

struct AttrCache {
    ShortLock mu;
    struct Ent {
        uint64_t ino;
        int64_t ctime;     // nanoseconds; 0 an empty place
        uint32_t dev;
        int32_t value;     // -1 no extended attribute
    };
    static const size_t kWays = 4, kSets = size_t(1) << 18;
    Ent* ents = nullptr;   // zeroed pages, taken from the host as they are used
    unsigned turn = 0;
    // The table's pages are taken from the host a few at a time, writable at once: a
    // first walk over a large drive reaches nearly every page, and each would otherwise
    // cost two faults (read, then written).
    static constexpr size_t kBytes = kSets * kWays * sizeof(Ent);
    static constexpr size_t kPage = 4096, kChunk = 16 * kPage;
    static constexpr size_t kChunks = (kBytes + kChunk - 1) / kChunk;
    uint64_t taken[(kChunks + 63) / 64] = {};
    void take(const void* at) {
        size_t i = static_cast<size_t>(static_cast<const char*>(at) - reinterpret_cast<char*>(ents)) / kChunk;
        if (taken[i / 64] & (uint64_t(1) << (i % 64)))
            return;
        taken[i / 64] |= uint64_t(1) << (i % 64);
        char* b = reinterpret_cast<char*>(ents) + i * kChunk;
        size_t n = std::min(kChunk, kBytes - i * kChunk);
        if (::madvise(b, n, MADV_POPULATE_WRITE) != 0)
            for (size_t o = 0; o < n; o += kPage)
                reinterpret_cast<volatile char*>(b)[o] = 0;   // never written yet: zero
    }
    // Zeroed memory from the host, its pages given as they are first used: a program
    // that looks at a few files takes only a few.
    static Ent* table() {
        void* m = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return m == MAP_FAILED ? nullptr : static_cast<Ent*>(m);
    }
    // The ways of a file's set, or null (no room, or a device number too wide to keep).
    Ent* set(const struct stat& st) {
        if (static_cast<dev_t>(static_cast<uint32_t>(st.st_dev)) != st.st_dev)
            return nullptr;
        if (!ents)
            ents = table();
        if (!ents)
            return nullptr;
        Ent* w = place(st.st_dev, st.st_ino);
        take(w);
        take(w + kWays - 1);
        return w;
    }
    // Where the set of a file is (ents made).
    Ent* place(dev_t dev, ino_t st_ino) const {
        // By the inode number itself: the files of one folder have inodes near each other,
        // so a walk goes through the table page by page rather than all over it. Inodes
        // far apart (another device, another part of a large one) are set off at random.
        uint64_t ino = static_cast<uint64_t>(st_ino);
        uint64_t h = ino + ((ino / kSets) ^ (static_cast<uint64_t>(dev) << 24)) * 0x9E3779B97F4A7C15ull;
        return ents + (h & (kSets - 1)) * kWays;
    }
};
AttrCache& AC() {
    static AttrCache* c = new AttrCache;
    return *c;
}

// The stored byte, or -1 when the file has none (or the file system keeps none).
// getxattr relative to a directory (Linux 6.13 on); -1 with ENOSYS before that.
#ifndef SYS_getxattrat
#if defined(__x86_64__) || defined(__aarch64__)
#define SYS_getxattrat 464
#endif
#endif
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
std::atomic<bool> g_noxattrat{false};
ssize_t getxattrat(int dfd, const char* name, const char* attr, void* buf, size_t size) {
#ifdef SYS_getxattrat
    if (!g_noxattrat) {
        XattrArgs a = {reinterpret_cast<uint64_t>(buf), static_cast<uint32_t>(size), 0};
        long r = ::syscall(SYS_getxattrat, dfd, name, 0, attr, &a, sizeof a);
        if (r >= 0 || (errno != ENOSYS && errno != EINVAL && errno != E2BIG))
            return r;
        g_noxattrat = true;
    }
#endif
    (void)dfd;
    (void)name;
    (void)attr;
    (void)buf;
    (void)size;
    errno = ENOSYS;
    return -1;
}

}  // namespace

void attrsoon(dev_t dev, ino_t ino) {
    AttrCache& c = AC();
    std::lock_guard<ShortLock> lk(c.mu);
    if (!c.ents)
        return;
    const AttrCache::Ent* w = c.place(dev, ino);
    __builtin_prefetch(w, 1);
    __builtin_prefetch(w + AttrCache::kWays - 1, 1);
}

namespace {

// The stored byte of a file from the cache; -2 when it is not there.
int cachedattr(const struct stat& st) {
    AttrCache& c = AC();
    std::lock_guard<ShortLock> lk(c.mu);
    AttrCache::Ent* w = c.set(st);
    int64_t ct = tsns(st.st_ctim);
    for (size_t i = 0; w && i < AttrCache::kWays; ++i)
        if (w[i].ctime == ct && ct && w[i].ino == st.st_ino && w[i].dev == st.st_dev)
            return w[i].value;
    return -2;
}

// Keep what was read of a file's stored byte, unless its last change is so recent that
// another one in the same tick of the clock could hide behind it.
void keepattr(const struct stat& st, int v) {
    // The clock read every few files: an earlier time only finds more changes too recent.
    static thread_local long long now = 0;
    static thread_local unsigned calls = 0;
    if (calls++ % 32 == 0)
        now = nowns();
    int64_t ct = tsns(st.st_ctim);
    if (!ct || now - ct < kRacyNs)
        return;
    AttrCache& c = AC();
    std::lock_guard<ShortLock> lk(c.mu);
    AttrCache::Ent* w = c.set(st);
    if (!w)
        return;
    size_t at = AttrCache::kWays;
    for (size_t i = 0; i < AttrCache::kWays && at == AttrCache::kWays; ++i)
        if (!w[i].ctime || (w[i].ino == st.st_ino && w[i].dev == st.st_dev))
            at = i;
    if (at == AttrCache::kWays)
        at = c.turn++ % AttrCache::kWays;
    w[at] = {static_cast<uint64_t>(st.st_ino), ct, static_cast<uint32_t>(st.st_dev), v};
}

// The stored byte of a file, from the cache or read: through its open directory dfd
// by its name where the host allows, else by its host path (path() makes it).
template <class P>
int readstored(const struct stat& st, int d, int dfd, const char* name, P path) {
    if (drive(d).noxattr)
        return -1;
    int v = cachedattr(st);
    if (v != -2)
        return v;
    unsigned char b = 0;
    ssize_t n = -1;
    if (dfd >= 0 && name)
        n = getxattrat(dfd, name, kAttrName, &b, 1);
    if (n < 0 && (dfd < 0 || !name || errno == ENOSYS))
        n = ::getxattr(path().c_str(), kAttrName, &b, 1);
    v = n == 1 ? b : -1;
    keepattr(st, v);
    return v;
}

int storedattr(const std::string& hostpath, const struct stat& st, int d, int dfd = -1,
               const char* name = nullptr) {
    return readstored(st, d, dfd, name, [&] { return hostpath; });
}

bool isdotfile(const std::string& hostpath) {
    size_t s = hostpath.rfind('/');
    return hostpath[s == std::string::npos ? 0 : s + 1] == '.';
}

// The attributes a file without a stored byte has: archive, hidden for a dot-file.
int defaultbits(bool dot, bool dir) {
    int a = dir ? 0 : DOSATTR_ARCH;
    if (dot)
        a |= DOSATTR_HIDDEN;
    return a;
}

int defaultbits(const std::string& hostpath, bool dir) {
    return defaultbits(isdotfile(hostpath), dir);
}

}  // namespace

bool xattrsupported(const std::string& hostpath, int d) {
    if (drive(d).noxattr)
        return false;
    unsigned char b;
    if (::getxattr(hostpath.c_str(), kAttrName, &b, 1) >= 0)
        return true;
    return errno != ENOTSUP;
}

namespace {

// dot: the host name begins with a dot.
int attrbits(bool dot, const struct stat& st, const Name* n, int v) {
    bool dir = S_ISDIR(st.st_mode);
    int a = v >= 0 ? (v & (DOSATTR_ARCH | DOSATTR_HIDDEN | DOSATTR_SYSTEM))
                   : defaultbits(dot, dir);
    if (!(st.st_mode & S_IWUSR))
        a |= DOSATTR_RDONLY;
    if (dir) {
        a |= DOSATTR_DIR;
        if (n && n->locked)
            a |= DOSATTR_HIDDEN | DOSATTR_SYSTEM;
    }
    return a;
}

// The stored byte of a name, read through its open directory where the host allows.
int readattr(int dfd, const std::string& hostdir, const std::string& name) {
    unsigned char b = 0;
    ssize_t n = -1;
    if (dfd >= 0)
        n = getxattrat(dfd, name.c_str(), kAttrName, &b, 1);
    if (n < 0 && (dfd < 0 || errno == ENOSYS)) {
        n = ::getxattr(join(hostdir, name).c_str(), kAttrName, &b, 1);
    }
    return n == 1 ? b : -1;
}

}  // namespace

int attrof(const std::string& hostpath, const struct stat& st, const Name* n, int d, int dfd) {
    int v = storedattr(hostpath, st, d, dfd, n ? n->host.c_str() : nullptr);
    return attrbits(isdotfile(hostpath), st, n, v);
}

int attrof(const Table& t, size_t i, const struct stat& st, int d, int dfd) {
    const Name& n = t.all()[i];
    int v;
    // What was read ahead holds while the file is the one that was read and has not changed
    // since (an attribute written changes the file's ctime; the margin covers the ticks of
    // the file system's clock).
    if (i < t.ahead.size() && t.ahead[i].value != -2 && st.st_ino == n.ino &&
        tsns(st.st_ctim) < t.ahead[i].at - kRacyNs && !drive(d).noxattr) {
        v = t.ahead[i].value;
        keepattr(st, v);
    } else {
        v = readstored(st, d, dfd, n.host.c_str(), [&] { return join(t.hostdir, n.host); });
    }
    return attrbits(n.host[0] == '.', st, &n, v);
}

int attrof(const Table& t, size_t i, const std::string& hostpath, const struct stat& st, int d,
           int dfd) {
    (void)hostpath;   // the table's directory and the entry's name make it
    return attrof(t, i, st, d, dfd);
}

int storedbitsof(const Table& t, size_t i, int d, int dfd) {
    const Name& n = t.all()[i];
    int v = -1;
    if (!drive(d).noxattr) {
        unsigned char b = 0;
        ssize_t r = -1;
        if (dfd >= 0)
            r = getxattrat(dfd, n.host.c_str(), kAttrName, &b, 1);
        if (r < 0 && (dfd < 0 || errno == ENOSYS))
            r = ::getxattr(join(t.hostdir, n.host).c_str(), kAttrName, &b, 1);
        if (r == 1)
            v = b;
        else if (r < 0 && errno == ENOENT)
            return -1;   // gone since it was listed
    }
    struct stat st {};
    st.st_mode = S_IFREG | S_IWUSR;   // the read-only bit is not asked for
    return attrbits(n.host[0] == '.', st, &n, v);
}

void prefetchattrs(const Table& t, const std::string& hostdir, int dfd, int d,
                   bool (*wanted)(const Name&, const void*), const void* arg) {
    const size_t kWorth = 512;   // fewer are read one by one as the search goes
    const std::vector<Name>& names = t.all();
    if (drive(d).noxattr || names.size() < kWorth)
        return;
    if (t.ahead.size() != names.size())
        t.ahead.assign(names.size(), Table::Ahead());
    std::vector<size_t> todo;
    for (size_t i = 0; i < names.size(); ++i)
        if (t.ahead[i].value == -2 && wanted(names[i], arg))
            todo.push_back(i);
    if (todo.size() < kWorth)
        return;
    long long at = nowns();
    parallelfor(todo.size(), [&](size_t j) {
        size_t i = todo[j];
        t.ahead[i].value = static_cast<int16_t>(readattr(dfd, hostdir, names[i].host));
        t.ahead[i].at = at;
    });
}

int setattrs(const std::string& hostpath, const struct stat& st, int attr, int d) {
    bool dir = S_ISDIR(st.st_mode);
    if (attr & DOSATTR_LABEL)
        return DOSERR_ACCESS;
    if ((attr & DOSATTR_DIR) && !dir)
        return DOSERR_ACCESS;
    const int kept = DOSATTR_ARCH | DOSATTR_HIDDEN | DOSATTR_SYSTEM;
    int v = storedattr(hostpath, st, d);
    int cur = v >= 0 ? (v & kept) : defaultbits(hostpath, dir);
    int want = attr & kept;
    if (want != cur) {
        if (!xattrsupported(hostpath, d))
            return DOSERR_ACCESS;
        unsigned char b = static_cast<unsigned char>(want);
        // The host lets only a writer change a file's extended attributes: a read-only
        // file is made writable for the moment it takes.
        bool lent = !(st.st_mode & S_IWUSR) &&
                    ::chmod(hostpath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
        int rc = ::setxattr(hostpath.c_str(), kAttrName, &b, 1, 0);
        int err = errno;
        if (lent)
            ::chmod(hostpath.c_str(), st.st_mode & 07777);
        if (rc != 0)
            return err == ENOTSUP ? DOSERR_ACCESS : -err;
    }
    bool ro = !(st.st_mode & S_IWUSR);
    bool wantro = attr & DOSATTR_RDONLY;
    if (ro != wantro) {
        mode_t m = st.st_mode & 07777;
        m = wantro ? (m & ~static_cast<mode_t>(S_IWUSR)) : (m | S_IWUSR);
        if (::chmod(hostpath.c_str(), m) != 0)
            return -errno;
    }
    return 0;
}

void setarchive(const std::string& hostpath, int d) {
    if (drive(d).noxattr)
        return;
    unsigned char b = 0;
    if (::getxattr(hostpath.c_str(), kAttrName, &b, 1) == 1 && !(b & DOSATTR_ARCH)) {
        b |= DOSATTR_ARCH;
        ::setxattr(hostpath.c_str(), kAttrName, &b, 1, 0);
    }
}

}  // namespace dosi
