// Watches on host folders: what was learnt of a set of folders holds, without another
// look at any of them, while none of them has changed since.
//
// Each folder is watched with inotify from the drive's folder down (whether the drive's
// folder is still the same directory is looked at once in a search), on a local file
// system of a kind whose every change passes through this host's kernel; a link on the
// way is followed only where it names its folder plainly, and then every folder from "/"
// down the way it leads is watched. The mount table is watched as well. The kernel queues
// the event of a change before the call that made it returns, so a change that is over
// is in the queue when the queue is read.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <unordered_map>

#include "machine/kernel/kernel_internal.h"

namespace dosi {
namespace {

// Changes of names in a folder and of the folder itself (its mode, owner or ACL: a folder
// that can no longer be entered). The same changes of an entry are reported as well and
// passed over: knowledge taken through a folder watches the folder itself.
const uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
const size_t kMaxWatches = 512;   // of the user's watches, the most this machine takes

struct Watches {
    std::mutex mu;
    int ifd = -1, mfd = -1;
    bool tried = false, broken = false;
    std::unordered_map<std::string, int> byhost;   // host folder -> its watch
    std::unordered_map<int, uint32_t> changes;      // watch -> changes seen on it
    std::unordered_map<int, bool> local;            // watch -> on a file system of a kind seen whole
    // Folders that could not be watched, with the watches above them then: tried again
    // when one of those changed.
    std::unordered_map<std::string, Quiet> refused;
    // Drive folders looked at since the queue was last read: their identity then.
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> roots;
    uint32_t mounts = 0;                            // changes of the mount table, overflows
    bool fresh = false;   // the queue was read in this open search
};
Watches& W() {
    static Watches* w = new Watches;
    return *w;
}

// A forked child shares the queue with its parent: reading it would take the parent's
// events. It does without.
void forked() {
    W().broken = true;
}

bool ready(Watches& w) {
    if (!w.tried) {
        w.tried = true;
        w.ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        w.mfd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (w.ifd < 0 || w.mfd < 0 || ::pthread_atfork(nullptr, nullptr, forked) != 0)
            w.broken = true;
    }
    return !w.broken;
}

// Take what the queue and the mount table have to say.
void drain(Watches& w) {
    w.roots.clear();
    struct pollfd p[2] = {{w.ifd, POLLIN, 0}, {w.mfd, POLLPRI, 0}};
    if (::poll(p, 2, 0) <= 0)
        return;
    if (p[1].revents & (POLLPRI | POLLERR))
        ++w.mounts;   // a mount or unmount anywhere: every folder may lead elsewhere
    if (!(p[0].revents & POLLIN))
        return;
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(w.ifd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (char* at = buf; at < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(at);
            at += sizeof *ev + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                ++w.mounts;   // events were lost: nothing known holds
                continue;
            }
            // An entry's times, mode or link count: what is known rests on no entry's
            // but those of folders on the way, which are watched themselves.
            if (ev->len > 0 && (ev->mask & ~IN_ISDIR) == IN_ATTRIB)
                continue;
            ++w.changes[ev->wd];
            if (ev->mask & IN_IGNORED) {
                w.local.erase(ev->wd);
                // The watch is gone (the folder removed, its file system unmounted).
                for (auto it = w.byhost.begin(); it != w.byhost.end();)
                    it = it->second == ev->wd ? w.byhost.erase(it) : std::next(it);
            }
        }
    }
}

// The drive's folder the knowledge rests on is still the directory it was.
bool sameroot(Watches& w, const Quiet& q) {
    if (q.root.empty())
        return true;
    auto it = w.roots.find(q.root);
    std::pair<dev_t, ino_t> id;
    if (it != w.roots.end()) {
        id = it->second;
    } else {
        struct stat st;
        if (::stat(q.root.c_str(), &st) != 0)
            return false;
        id = {st.st_dev, st.st_ino};
        if (w.fresh && w.roots.size() < 64)
            w.roots[q.root] = id;
    }
    return id.first == q.rootdev && id.second == q.rootino;
}

bool calm(const Watches& w, const Quiet& q) {
    if (q.mounts != w.mounts)
        return false;
    for (const auto& m : q.marks) {
        auto it = w.changes.find(m.first);
        if (it == w.changes.end() || it->second != m.second)
            return false;
    }
    return true;
}

bool watchedkind(const std::string& host) {
    struct statfs fs;
    return ::statfs(host.c_str(), &fs) == 0 && localkind(fs);
}

// Where the link at host leads, as a path from "/" without "//" or a trailing "/", when it
// names its folder plainly: no "." or ".." (which would pass through folders that are not
// on the way it names).
bool plainlink(const std::string& host, std::string* to) {
    char buf[4096];
    ssize_t n = ::readlink(host.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return false;
    std::string target(buf, static_cast<size_t>(n));
    std::string joined;
    if (target[0] == '/') {
        joined = target;
    } else {
        size_t slash = host.rfind('/');
        joined = host.substr(0, slash) + "/" + target;
    }
    std::string out;
    size_t i = 0;
    while (i < joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos)
            j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (part == "." || part == "..")
            return false;
        if (!part.empty())
            out += "/" + part;
        i = j + 1;
    }
    *to = out.empty() ? "/" : out;
    return true;
}

}  // namespace

bool localkind(const struct statfs& fs) {
    static const unsigned long kinds[] = {
        0xEF53,        // ext2, ext3, ext4
        0x58465342,    // xfs
        0x9123683E,    // btrfs
        0x01021994,    // tmpfs
        0xF2F52010,    // f2fs
    };
    return std::find(std::begin(kinds), std::end(kinds),
                     static_cast<unsigned long>(fs.f_type)) != std::end(kinds);
}

bool watchfolders(const std::string& dir, const std::string& root, Quiet* q) {
    if (dir.empty() || dir[0] != '/' || rootspan(root, dir.c_str(), dir.size()) < 0)
        return false;
    Watches& w = W();
    std::lock_guard<std::mutex> lk(w.mu);
    if (!ready(w))
        return false;
    if (!w.fresh)
        drain(w);
    if (q->marks.empty())
        q->mounts = w.mounts;
    else if (q->mounts != w.mounts)
        return false;
    auto no = w.refused.find(dir);
    if (no != w.refused.end()) {
        if (calm(w, no->second))
            return false;
        w.refused.erase(no);
    }
    Quiet above;   // the watches taken on the way, for a refusal
    above.mounts = w.mounts;
    auto refuse = [&] {
        if (w.refused.size() >= 256)
            w.refused.clear();
        w.refused[dir] = std::move(above);
        return false;
    };
    // The drive's folder, then each folder below it down to dir. A link on the way is
    // followed where it names its folder plainly (no "." or ".."): the folder holding the
    // link is watched, which sees the link replaced, and then each folder from "/" down the
    // way it leads.
    size_t end = 1;
    if (root != "/") {
        struct stat st;
        if (!q->root.empty() ? q->root != root : ::stat(root.c_str(), &st) != 0)
            return false;
        if (q->root.empty()) {
            q->root = root;
            q->rootdev = st.st_dev;
            q->rootino = st.st_ino;
        }
        end = root.size();
    }
    std::string path = dir;
    int links = 0;
    for (;;) {
        std::string host = path.substr(0, end);
        auto known = w.byhost.find(host);
        if (known == w.byhost.end() && w.byhost.size() >= kMaxWatches)
            return false;
        int wd = ::inotify_add_watch(w.ifd, host.c_str(), kMask);
        if (wd < 0) {
            std::string to;
            if (errno != ENOTDIR || ++links > 40 || !plainlink(host, &to))
                return refuse();   // gone, not a folder, no watches left
            std::string rest = path.substr(end);
            path = to == "/" ? (rest.empty() ? to : rest) : to + rest;
            end = 1;
            continue;
        }
        if (known != w.byhost.end() && known->second != wd) {
            // The path leads to another folder now: the watch on the one it led to goes,
            // unless another path still leads there.
            int old = known->second;
            known->second = wd;
            if (std::none_of(w.byhost.begin(), w.byhost.end(),
                             [old](const auto& e) { return e.second == old; })) {
                ::inotify_rm_watch(w.ifd, old);
                ++w.changes[old];
                w.local.erase(old);
            }
        } else {
            w.byhost[host] = wd;
        }
        auto kind = w.local.find(wd);
        if (kind == w.local.end())
            kind = w.local.emplace(wd, watchedkind(host)).first;
        if (!kind->second)
            return refuse();
        std::pair<int, uint32_t> mark{wd, w.changes[wd]};
        above.marks.push_back(mark);
        if (std::find(q->marks.begin(), q->marks.end(), mark) == q->marks.end())
            q->marks.push_back(mark);
        if (end >= path.size())
            break;
        end = path.find('/', end + 1);
        if (end == std::string::npos)
            end = path.size();
    }
    return true;
}

bool stillquiet(const Quiet& q, bool held) {
    if (q.marks.empty())
        return false;
    Watches& w = W();
    std::lock_guard<std::mutex> lk(w.mu);
    if (w.broken || w.ifd < 0)
        return false;
    if (!w.fresh) {
        drain(w);
        w.fresh = held;   // read once in an open search, as its folders are looked at once
    }
    return calm(w, q) && sameroot(w, q);
}

void watchesstale() {
    Watches& w = W();
    std::lock_guard<std::mutex> lk(w.mu);
    w.fresh = false;
}

// ---------------------------------------------------------------------------
// The files of read-only drives with more than one link, by identity, for write
// protection through a hard link from a writable drive. Made by a walk of each read-only
// drive's folder, every folder of it watched (a queue of its own, apart from the one
// above: an entry's link count matters here); made again after any change there, a
// change of the mount table or of the drive table, and at each need where the watches
// cannot be had (no watch left, a file system whose changes may not all be seen, a
// forked child).
namespace {

struct ReadOnlyIndex {
    std::mutex mu;
    bool built = false;
    bool watched = false;   // every folder walked is watched: the index holds until a change
    int ifd = -1, mfd = -1;
    std::string drives;     // the read-only drives it was made for: "E=/ro;..."
    std::map<std::pair<dev_t, ino_t>, int> owner;
};
ReadOnlyIndex& RO() {
    static ReadOnlyIndex* r = new ReadOnlyIndex;
    return *r;
}

const size_t kIndexWatches = 8192;   // folders of read-only drives the index watches at most

void roforked() {
    ReadOnlyIndex& r = RO();
    r.watched = false;   // the queue is the parent's
    r.built = false;
}

std::string readonlydrives() {
    std::string s;
    for (int d = 0; d < 26; ++d)
        if (drive(d).present && drive(d).readonly && !drive(d).root.empty())
            s += std::string(1, static_cast<char>('A' + d)) + "=" + drive(d).root + ";";
    return s;
}

// Anything changed under the watched folders (or the mounts) since the index was made.
bool rochanged(ReadOnlyIndex& r) {
    struct pollfd p[2] = {{r.ifd, POLLIN, 0}, {r.mfd, POLLPRI, 0}};
    if (::poll(p, 2, 0) <= 0)
        return false;
    bool any = (p[1].revents & (POLLPRI | POLLERR)) != 0;
    if (p[0].revents & POLLIN) {
        alignas(struct inotify_event) char buf[8192];
        while (::read(r.ifd, buf, sizeof buf) > 0)
            any = true;
    }
    return any;
}

void robuild(ReadOnlyIndex& r, const std::string& drives) {
    static bool atfork = false;
    if (!atfork)
        atfork = ::pthread_atfork(nullptr, nullptr, roforked) == 0;
    if (r.ifd >= 0)
        ::close(r.ifd);
    if (r.mfd >= 0)
        ::close(r.mfd);
    r.ifd = atfork ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    r.mfd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    r.watched = r.ifd >= 0 && r.mfd >= 0;
    r.owner.clear();
    r.drives = drives;
    size_t watches = 0;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    auto watch = [&](const std::string& dir, dev_t dev, dev_t* lastdev) {
        if (!r.watched)
            return;
        if (dev != *lastdev) {
            struct statfs fs;
            *lastdev = dev;
            if (::statfs(dir.c_str(), &fs) != 0 || !localkind(fs)) {
                r.watched = false;
                return;
            }
        }
        if (++watches > kIndexWatches || ::inotify_add_watch(r.ifd, dir.c_str(), mask) < 0)
            r.watched = false;
    };
    namespace fs = std::filesystem;
    for (int d = 0; d < 26; ++d) {
        if (!drive(d).present || !drive(d).readonly || drive(d).root.empty())
            continue;
        const std::string& root = drive(d).root;
        struct stat st;
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        dev_t lastdev = 0;
        watch(root, st.st_dev, &lastdev);
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                watch(it->path().string(), st.st_dev, &lastdev);
            else if (S_ISREG(st.st_mode) && st.st_nlink > 1)
                r.owner.emplace(std::make_pair(st.st_dev, st.st_ino), d);
        }
        if (ec)
            r.watched = false;   // a folder that could not be read all through
    }
    r.built = true;
}

}  // namespace

int readonlyowner(dev_t dev, ino_t ino) {
    ReadOnlyIndex& r = RO();
    std::lock_guard<std::mutex> lk(r.mu);
    std::string drives = readonlydrives();
    if (drives.empty())
        return -1;
    if (!r.built || !r.watched || drives != r.drives || rochanged(r))
        robuild(r, drives);
    auto it = r.owner.find({dev, ino});
    return it == r.owner.end() ? -1 : it->second;
}

}  // namespace dosi
