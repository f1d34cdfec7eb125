// The machine's DOS: DOS paths, 8.3 names and aliases of host names, the tables of host
// directories, attributes in extended attributes, packed times, volume labels.
#include "machine/kernel/kernel_internal.h"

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

std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string hostparent(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ---------------------------------------------------------------------------
// 8.3 names.
bool validchar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c >= 0x80)
        return true;   // the code page's letters and signs
    return c && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

namespace {

// Code page 437's upper half from 80h to A5h in upper case; above A5h no letter has a
// case of its own.
const unsigned char kUpper[0x26] = {
    0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E',  'E',  'E',  'I',  'I',
    'I',  0x8E, 0x8F, 0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',  'Y',  0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 'A',  'I',  'O',  'U',  0xA5, 0xA5,
};

unsigned char doslower(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x80: return 0x87;
        case 0x8E: return 0x84;
        case 0x8F: return 0x86;
        case 0x90: return 0x82;
        case 0x92: return 0x91;
        case 0x99: return 0x94;
        case 0x9A: return 0x81;
        case 0xA5: return 0xA4;
        default: return c;
    }
}

// The code page 437 character of a Unicode character other than ASCII, where the code
// page has that very character (not a near one) and a name may hold it; else -1.
int namechar(uint32_t cp) {
    int b = cp437_from_unicode(cp);
    if (b < 0x80 || b == 0xFF || cp437_to_unicode(static_cast<uint8_t>(b)) != cp)
        return -1;   // none, a stand-in, or the no-break space (a blank in a name)
    return b;
}

// A host name in code page 437, '_' for a character the code page has not (or a byte
// that is not UTF-8); false when there was any such.
bool incp437(const char* host, std::string* out) {
    bool whole = true;
    size_t n = std::strlen(host);
    out->clear();
    for (size_t i = 0; i < n;) {
        unsigned char b = static_cast<unsigned char>(host[i]);
        if (b < 0x80) {
            *out += static_cast<char>(b);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        int m = utf8_decode(host + i, n - i, &cp);
        int c = m > 0 ? namechar(cp) : -1;
        if (c < 0)
            whole = false;
        *out += c < 0 ? '_' : static_cast<char>(c);
        i += m > 0 ? static_cast<size_t>(m) : 1;
    }
    return whole;
}

}  // namespace

unsigned char dosupper(unsigned char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    if (c >= 0x80 && c <= 0xA5)
        return kUpper[c - 0x80];
    return c;
}

bool hostfcb(const char* host, char* fcb) {
    const char* p = host;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (!*p)
        return tofcb(host, fcb, false, false);
    std::string c;
    return incp437(host, &c) && tofcb(c.c_str(), fcb, false, false);
}

std::string hostform(const std::string& dosname) {
    std::string o;
    o.reserve(dosname.size());
    for (unsigned char c : dosname) {
        c = doslower(c);
        if (c < 0x80) {
            o += static_cast<char>(c);
        } else {
            char u[3];
            o.append(u, static_cast<size_t>(cp437_utf8(c, u)));
        }
    }
    return o;
}

namespace {

// Parse one part (name or extension) into width bytes of the template.
// Returns the length used in the source, or -1 when the part is not valid.
bool fillpart(const char* src, size_t len, char* out, size_t width, bool wild, bool cut) {
    std::memset(out, ' ', width);
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        if (wild && c == '*') {
            while (o < width)
                out[o++] = '?';
            return true;   // DOS ignores what follows a star in the same part
        }
        if (!(validchar(c) || (wild && c == '?')))
            return false;
        if (o == width) {
            if (!cut)
                return false;
            continue;   // DOS cuts long names to 8 + 3
        }
        out[o++] = static_cast<char>(dosupper(c));
    }
    return true;
}

}  // namespace

bool tofcb(const char* name, char* fcb, bool wild, bool cut) {
    const char* dot = std::strchr(name, '.');
    size_t nlen = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (nlen == 0)
        return false;
    if (!fillpart(name, nlen, fcb, 8, wild, cut))
        return false;
    if (!dot) {
        std::memset(fcb + 8, ' ', 3);
        return true;
    }
    const char* ext = dot + 1;
    if (std::strchr(ext, '.'))
        return false;
    if (!*ext && !cut)
        return false;   // a host name ending in a dot is not a DOS name
    return fillpart(ext, std::strlen(ext), fcb + 8, 3, wild, cut);
}

void fcbtoname(const char* fcb, char* out) {
    int o = 0;
    for (int i = 0; i < 8 && fcb[i] != ' '; ++i)
        out[o++] = fcb[i];
    if (fcb[8] != ' ') {
        out[o++] = '.';
        for (int i = 8; i < 11 && fcb[i] != ' '; ++i)
            out[o++] = fcb[i];
    }
    out[o] = 0;
}

bool fcbmatch(const char* pat, const char* fcb) {
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && pat[i] != fcb[i])
            return false;
    return true;
}

int devicename(const std::string& dosname) {
    std::string n = dosname.substr(0, dosname.find('.'));
    if (n == "CON") return DEV_CON;
    if (n == "NUL" || n == "CLOCK$") return DEV_NUL;
    if (n == "AUX" || n == "COM1" || n == "COM2" || n == "COM3" || n == "COM4") return DEV_AUX;
    if (n == "PRN" || n == "LPT1" || n == "LPT2" || n == "LPT3") return DEV_PRN;
    return 0;
}

// ---------------------------------------------------------------------------
// DOS paths.
int parsepath(const char* text, DosPath* out, bool wild) {
    const char* s = text ? text : "";
    int d;
    if (std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        d = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
        s += 2;
    } else
        d = curdrive();
    if (!drive(d).present)
        return DOSERR_DRIVE;
    out->drive = d;
    out->parts.clear();
    out->parts.reserve(8);   // a path of a few names grows it no further
    if (*s != '\\' && *s != '/') {
        const char* c = cwd(d);
        while (*c) {
            const char* e = std::strchr(c, '\\');
            size_t n = e ? static_cast<size_t>(e - c) : std::strlen(c);
            if (n)
                out->parts.emplace_back(c, n);
            c += n;
            if (*c)
                ++c;
        }
    }
    std::vector<std::string> raw;
    raw.reserve(4);
    while (*s) {
        while (*s == '\\' || *s == '/')
            ++s;
        const char* b = s;
        while (*s && *s != '\\' && *s != '/')
            ++s;
        if (s > b)
            raw.emplace_back(b, static_cast<size_t>(s - b));
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string& c = raw[i];
        if (c == ".")
            continue;
        if (c == "..") {
            if (!out->parts.empty())
                out->parts.pop_back();
            continue;
        }
        bool last = i + 1 == raw.size();
        char fcb[11], name[13];
        if (!tofcb(c.c_str(), fcb, wild && last, true))
            return DOSERR_NOPATH;
        fcbtoname(fcb, name);
        out->parts.emplace_back(name);
    }
    size_t len = 0;
    for (const std::string& p : out->parts)
        len += p.size() + 1;
    if (len > 79)
        return DOSERR_NOPATH;
    return 0;
}

std::string joinparts(const DosPath& p) {
    std::string t;
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i)
            t += '\\';
        t += p.parts[i];
    }
    return t;
}

std::string dostext(const DosPath& p) {
    return std::string(1, static_cast<char>('A' + p.drive)) + ":\\" + joinparts(p);
}

// ---------------------------------------------------------------------------
// Special file systems.
namespace {

struct Specials {
    std::unordered_set<dev_t> devs;
    Specials() {
        static const char* const kinds[] = {
            "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
            "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs",
            "fusectl", "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "rpc_pipefs",
            "nsfs",
        };
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string id, parent, mm, field;
            ls >> id >> parent >> mm;
            while (ls >> field && field != "-") {
            }
            std::string type;
            ls >> type;
            bool special = false;
            for (const char* k : kinds)
                if (type == k)
                    special = true;
            unsigned ma = 0, mi = 0;
            if (special && std::sscanf(mm.c_str(), "%u:%u", &ma, &mi) == 2)
                devs.insert(makedev(ma, mi));
        }
        // /dev is a plain tmpfs in some containers: leave it out when it is a mount.
        struct stat sdev, sroot;
        if (::stat("/dev", &sdev) == 0 && ::stat("/", &sroot) == 0 && sdev.st_dev != sroot.st_dev)
            devs.insert(sdev.st_dev);
    }
};

}  // namespace

bool specialdev(dev_t dev) {
    static Specials sp;
    return sp.devs.count(dev) != 0;
}

namespace {

long long nowns() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long tsns(const struct timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A change less than this long before a read may hide another one in the same tick of
// the file system's clock: such a table is read again the next time.
const long long kRacyNs = 100000000LL;

// Run fn(i) for every i below n; a long run is shared among a few threads, which end
// before this returns (signals stay with the program's own thread).
template <class F>
void parallelfor(size_t n, F fn) {
    const size_t kChunk = 128;
    static const unsigned k = [] {
        cpu_set_t set;
        int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return static_cast<unsigned>(std::clamp(n, 1, 8));
    }();
    if (n < 4 * kChunk || k < 2) {
        for (size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            size_t b = next.fetch_add(kChunk);
            if (b >= n)
                return;
            for (size_t i = b; i < std::min(n, b + kChunk); ++i)
                fn(i);
        }
    };
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::vector<std::thread> helpers;
    try {
        for (unsigned j = 1; j < k; ++j)
            helpers.emplace_back(work);
    } catch (...) {
        // no more threads to be had: the ones there are (and this one) do the rest
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    work();
    for (std::thread& h : helpers)
        h.join();
}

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

// ---------------------------------------------------------------------------
// Host directory tables.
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

// A directory no table of the path is kept for is about to be listed: opened first, and
// its figures taken from the open directory rather than by walking its path once more.
// The descriptor and *st, or -1.
int opennew(const std::string& hostdir, struct stat* st) {
    {
        Cache& c = C();
        std::lock_guard<std::mutex> lk(c.mu);
        // A table kept, or kept before a program ran (its listing is likely still good):
        // a look at the folder will do.
        if (c.tables.count(hostdir) || c.previous.count(hostdir))
            return -1;
    }
    int dfd = ::open(hostdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        dfd = ::open(hostdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    static bool addname(Table& t, Listing& l, const std::string& host);
    static bool dropname(Table& t, Listing& l, const std::string& host);
    // dir: the entry is (or was) not a plain file.
    static bool take(Table& t, Listing& l, const std::string& host, bool added, bool* dir) {
        std::lock_guard<std::mutex> lk(t.mu);
        if (!added) {
            size_t p = entryat(l, host);
            *dir = p >= l.ents.size() || l.ents[p].type != DT_REG;
            return dropname(t, l, host);
        }
        if (!addname(t, l, host))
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

bool TableWork::addname(Table& t, Listing& l, const std::string& host) {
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
    if (::lstat(join(t.hostdir, host).c_str(), &st) != 0)
        return false;
    e.type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : 0;
    e.host = host;
    e.ino = st.st_ino;
    e.noext = std::strchr(host.c_str() + 1, '.') == nullptr;
    if (!e.type || (e.type != DT_DIR && e.noext))
        return false;   // not listed, or it may be an executable shown with .EXE
    uint32_t at = static_cast<uint32_t>(p);
    shiftentries(t, l, at, 1);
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
    shiftvalues(t.bydos, static_cast<int>(q), 1);
    shiftvalues(t.valid, static_cast<int>(q), 1);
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
    shiftentries(t, l, at + 1, -1);
    if (!t.complete || !shown)
        return true;
    size_t q = nameat(t, host);
    if (q >= t.names.size() || t.names[q].host != host) {
        t.complete = false;   // cannot happen: made again from the listing when asked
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
    shiftvalues(t.bydos, static_cast<int>(q) + 1, -1);
    shiftvalues(t.valid, static_cast<int>(q) + 1, -1);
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
    std::lock_guard<std::mutex> lk(mu);
    TableWork::completeit(*this);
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

void changed(const std::string& hostdir, const std::string& hostpath, bool added) {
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
                if (TableWork::take(t, l, name, added, &dir)) {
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
    if (fd < 0)
        return ::open(t.hostdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    t_handoff.fd = -1;
    return fd;
}

void forgetall() {
    handoff("", {}, -1);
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
    watchesstale();
}

void releasefolders() {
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

// Keep that r's folder holds no program of the name, when that is known from the names
// it lists alone (no entry that could be one, whatever a look at it found) and the
// folders of the walk to it are watched and, once watched, still as they were read.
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
    Cache& c = C();
    std::lock_guard<std::mutex> lk(c.mu);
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

// ---------------------------------------------------------------------------
// Attributes.
namespace {

const char kAttrName[] = "user.dos.attrib";
const char kLabelName[] = "user.dos.label";

// The stored bytes of the files seen lately, by device and inode, each kept while the
// file's change time stays as it was (writing the attribute changes it). A table of
// fixed size, four ways to a set: a newer file takes the place of an older one, so a
// walk over a drive of millions of files keeps what the last million had.
struct AttrCache {
    std::mutex mu;
    struct Ent {
        uint64_t ino;
        int64_t ctime;     // nanoseconds; 0 an empty place
        uint32_t dev;
        int32_t value;     // -1 no extended attribute
    };
    static const size_t kWays = 4, kSets = size_t(1) << 18;
    Ent* ents = nullptr;   // zeroed pages, taken from the host as they are used
    unsigned turn = 0;
    // Zeroed memory from the host, its pages given as they are first used: a program
    // that looks at a few files takes only a few.
    static Ent* table() {
        void* m = ::mmap(nullptr, kSets * kWays * sizeof(Ent), PROT_READ | PROT_WRITE,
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
        // By the inode number itself: the files of one folder have inodes near each other,
        // so a walk goes through the table page by page rather than all over it. Inodes
        // far apart (another device, another part of a large one) are set off at random.
        uint64_t ino = static_cast<uint64_t>(st.st_ino);
        uint64_t h = ino + ((ino / kSets) ^ (static_cast<uint64_t>(st.st_dev) << 24)) * 0x9E3779B97F4A7C15ull;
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

// The stored byte of a file from the cache; -2 when it is not there.
int cachedattr(const struct stat& st) {
    AttrCache& c = AC();
    std::lock_guard<std::mutex> lk(c.mu);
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
    int64_t ct = tsns(st.st_ctim);
    if (!ct || nowns() - ct < kRacyNs)
        return;
    AttrCache& c = AC();
    std::lock_guard<std::mutex> lk(c.mu);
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

// ---------------------------------------------------------------------------
// Packed times.
void packtime(time_t t, unsigned* date, unsigned* time) {
    // The local hour last asked for, while the clocks kept one offset from UTC all through
    // it: a walk packs the times of many files made within the same hour.
    struct Hour {
        time_t start = 1, end = 0;
        struct tm tm;
        const char* zone = nullptr;   // the host's time zone then (tzset() changes it)
        long offset = 0;
    };
    static thread_local Hour hour;
    struct tm tm;
    if (t >= hour.start && t < hour.end && hour.zone == tzname[0] && hour.offset == timezone) {
        tm = hour.tm;
        tm.tm_min = static_cast<int>((t - hour.start) / 60);
        tm.tm_sec = static_cast<int>((t - hour.start) % 60);
    } else {
        localtime_r(&t, &tm);
        time_t start = t - tm.tm_min * 60 - tm.tm_sec, last = start + 3599;
        struct tm a, b;
        if (localtime_r(&start, &a) && localtime_r(&last, &b) && a.tm_gmtoff == tm.tm_gmtoff &&
            b.tm_gmtoff == tm.tm_gmtoff && a.tm_hour == tm.tm_hour && b.tm_hour == tm.tm_hour &&
            a.tm_min == 0 && a.tm_sec == 0 && b.tm_min == 59 && b.tm_sec == 59) {
            hour.start = start;
            hour.end = start + 3600;
            hour.tm = a;
            hour.zone = tzname[0];
            hour.offset = timezone;
        }
    }
    int y = tm.tm_year + 1900;
    unsigned d, h;
    if (y < 1980) {
        d = (0u << 9) | (1u << 5) | 1u;
        h = 0;
    } else if (y > 2107) {
        d = (127u << 9) | (12u << 5) | 31u;
        h = (23u << 11) | (59u << 5) | 29u;
    } else {
        d = (static_cast<unsigned>(y - 1980) << 9) | (static_cast<unsigned>(tm.tm_mon + 1) << 5) |
            static_cast<unsigned>(tm.tm_mday);
        h = (static_cast<unsigned>(tm.tm_hour) << 11) | (static_cast<unsigned>(tm.tm_min) << 5) |
            static_cast<unsigned>(tm.tm_sec / 2);
    }
    if (date) *date = d;
    if (time) *time = h;
}

time_t unpacktime(unsigned date, unsigned time) {
    // The local hour last made a host time, while the clocks kept one offset from UTC
    // all through it: a copy of many files gives the times of one hour again and again,
    // and mktime() looks at the host's time zone file each time it is asked.
    struct Hour {
        unsigned date = ~0u, hour = 0;
        time_t start = 0;
        const char* zone = nullptr;
        long offset = 0;
    };
    static thread_local Hour hour;
    unsigned h = (time >> 11) & 0x1F, min = (time >> 5) & 0x3F, sec2 = time & 0x1F;
    if (min < 60 && sec2 < 30 && hour.date == date && hour.hour == h && hour.zone == tzname[0] &&
        hour.offset == timezone)
        return hour.start + min * 60 + sec2 * 2;
    struct tm tm = {};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) || min >= 60 || sec2 >= 30)
        return t;
    time_t start = t - min * 60 - sec2 * 2;
    struct tm a, b;
    if (localtime_r(&start, &a) && localtime_r(&t, &b) && a.tm_gmtoff == b.tm_gmtoff) {
        time_t last = start + 3599;
        struct tm c;
        if (localtime_r(&last, &c) && c.tm_gmtoff == a.tm_gmtoff && c.tm_hour == a.tm_hour &&
            a.tm_hour == static_cast<int>(h) && a.tm_min == 0 && a.tm_sec == 0) {
            hour.date = date;
            hour.hour = h;
            hour.start = start;
            hour.zone = tzname[0];
            hour.offset = timezone;
        }
    }
    return t;
}

}  // namespace dosi

using namespace dosi;

// ---------------------------------------------------------------------------
int dos_truename(const char* path, char* out) {
    DosPath p;
    int e = parsepath(path, &p, true);
    if (e)
        return e;
    std::snprintf(out, 128, "%s", dostext(p).c_str());
    return 0;
}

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

int dos_fromhost(const char* hostpath, std::string* dos) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(hostpath), ec);
    if (ec)
        return DOSERR_NOPATH;
    std::string abs = a.lexically_normal().string();
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    auto under = [](const std::string& path, const std::string& root) {
        return rootspan(root, path.c_str(), path.size()) >= 0;
    };
    int best = -1;
    size_t bestlen = 0;
    for (int d = 0; d < 26; ++d) {
        const Drive& dr = drive(d);
        if (!dr.present || dr.root.empty())
            continue;
        if (under(abs, dr.root) && (best < 0 || dr.root.size() > bestlen)) {
            best = d;
            bestlen = dr.root.size();
        }
    }
    if (best < 0) {
        // The path may reach a drive's directory through a symbolic link.
        fs::path ra = fs::weakly_canonical(a, ec);
        if (!ec) {
            std::string cabs = ra.string();
            for (int d = 0; d < 26; ++d) {
                const Drive& dr = drive(d);
                if (!dr.present || dr.root.empty())
                    continue;
                std::error_code e2;
                std::string croot = fs::weakly_canonical(dr.root, e2).string();
                if (!e2 && under(cabs, croot) && (best < 0 || croot.size() > bestlen)) {
                    best = d;
                    bestlen = croot.size();
                    abs = dr.root + cabs.substr(croot == "/" ? 0 : croot.size());
                }
            }
        }
        if (best < 0)
            return DOSERR_NOPATH;
    }
    const Drive& dr = drive(best);
    std::string rest = dr.root == "/" ? abs.substr(1) : abs.substr(std::min(abs.size(), dr.root.size() + 1));
    std::string out;
    out += static_cast<char>('A' + best);
    out += ":\\";
    std::string cur = dr.root;
    size_t pos = 0;
    bool first = true;
    bool exists = true;
    while (pos < rest.size()) {
        size_t e = rest.find('/', pos);
        if (e == std::string::npos)
            e = rest.size();
        std::string comp = rest.substr(pos, e - pos);
        pos = e + 1;
        if (comp.empty())
            continue;
        std::string dn;
        if (exists) {
            auto t = table(cur);
            if (t) {
                // A host name that is a DOS name is found under it (or with .EXE); the
                // others need the directory's aliases.
                char fcb[11], nm[13];
                const Name* n = nullptr;
                if (hostfcb(comp.c_str(), fcb)) {
                    fcbtoname(fcb, nm);
                    n = t->find(nm);
                    if ((!n || n->host != comp) && fcb[8] == ' ')
                        n = t->find(std::string(nm) + ".EXE");
                    if (n && n->host != comp)
                        n = nullptr;
                }
                if (n)
                    dn = n->dos;
                else
                    for (const Name& a : t->all())
                        if (a.host == comp) {
                            dn = a.dos;
                            break;
                        }
            }
        }
        if (dn.empty()) {
            // A name that does not exist (yet): its DOS form when it has one.
            exists = false;
            char fcb[11], nm[13];
            if (!hostfcb(comp.c_str(), fcb))
                return DOSERR_NOPATH;
            fcbtoname(fcb, nm);
            dn = nm;
        }
        if (!first)
            out += '\\';
        out += dn;
        first = false;
        cur = cur == "/" ? "/" + comp : cur + "/" + comp;
    }
    *dos = out;
    return 0;
}

std::string dos_hostcwd() {
    int d = curdrive();
    Fault f;
    if (driveready(d, false, f))
        return "";
    DosPath p;
    p.drive = d;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%c:\\%s", 'A' + d, cwd(d));
    std::string host;
    if (parsepath(buf, &p) == 0 && resolvedir(p, &host) == 0)
        return host;
    return drive(d).root;
}

// ---------------------------------------------------------------------------
// Volume labels: an extended attribute of the drive's directory, or the shared state
// where the file system keeps none.
namespace {

int labeldrive(int d1) { return d1 == 0 ? curdrive() : d1 - 1; }

bool cleanlabel(const char* in, char* out) {
    int o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
        unsigned char c = *p;
        c = dosupper(c);
        if (!(validchar(c) || c == ' '))
            return false;
        if (o == 11)
            break;
        out[o++] = static_cast<char>(c);
    }
    while (o > 0 && out[o - 1] == ' ')
        --o;
    out[o] = 0;
    return true;
}

}  // namespace

int dos_getlabel(int d1, char* label) {
    int d = labeldrive(d1);
    return critloop([&](Fault& f) {
        label[0] = 0;
        int e = driveready(d, false, f);
        if (e)
            return e;
        if (const char* s = statelabel(d)) {
            std::snprintf(label, 12, "%s", s);
            return 0;
        }
        const Drive& dr = drive(d);
        if (dr.noxattr)
            return 0;
        char buf[16];
        ssize_t n = ::getxattr(dr.root.c_str(), kLabelName, buf, 11);
        if (n > 0) {
            buf[n] = 0;
            cleanlabel(buf, label);
        }
        return 0;
    });
}

int dos_setlabel(int d1, const char* text) {
    int d = labeldrive(d1);
    char label[12];
    if (!cleanlabel(text ? text : "", label))
        return DOSERR_ACCESS;
    return critloop([&](Fault& f) {
        int e = driveready(d, true, f);
        if (e)
            return e;
        const Drive& dr = drive(d);
        if (!dr.noxattr && xattrsupported(dr.root, d)) {
            int r = label[0] ? ::setxattr(dr.root.c_str(), kLabelName, label, std::strlen(label), 0)
                             : ::removexattr(dr.root.c_str(), kLabelName);
            if (r == 0 || (!label[0] && errno == ENODATA)) {
                if (statelabel(d))
                    setstatelabel(d, label);
                return 0;
            }
            if (errno != ENOTSUP)
                return errnodos(errno, d, true, f, DOSERR_ACCESS);
        }
        setstatelabel(d, label);
        return 0;
    });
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
    } else if (key.empty()) {
        key = dosi::dirkey(p, p.parts.size() - 1) + name;
        if (dosi::knownnoprogram(key))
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
