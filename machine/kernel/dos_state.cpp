// The machine's DOS: settings, the drive table, the state shared by the programs of one
// machine session, the version, vectors, critical errors and the clock.
#include "machine/kernel/kernel_internal.h"

#include "machine/console/console.h"
#include "machine/kernel/dosenv.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace dosi {
namespace {

// The part of the shared state that changes while programs run; kept at the state
// file's start, written on every change (the current drive and directories before a
// child starts and when this program ends).
struct Shared {
    char magic[8];
    uint32_t size;
    uint8_t curdrive;
    uint8_t labelset[26];
    uint8_t pad[1];
    int64_t clockoffset;
    char cwd[26][68];
    char label[26][12];
};
const char kMagic[8] = {'V', 'N', 'T', 'D', 'O', 'S', '1', 0};

struct State {
    bool ready = false;
    Drive drives[26];
    Shared sh = {};
    std::string path;       // the state file, as the programs this one starts open it
    int fd = -1;
    bool dirty = false;     // a change of drive or directory not yet written to the file
    bool creator = false;   // this program made the named file: it takes it away
    bool joined = false;    // the state came from the program that began the session
    int major = 3, minor = 30;
};

State& S() {
    static State* s = new State;   // never destroyed: the clean-up below runs at exit
    return *s;
}

// The state file this program made, for the fatal-signal path (dos_sigcleanup), which
// may touch nothing but this.
char g_madepath[4096];
pid_t g_madepid = 0;
// The state with changes not yet written, for the same path: the program that holds it.
State* g_unwritten = nullptr;
pid_t g_statepid = 0;

// The program that made the state file takes it away when it ends.
void flushstate();

void endsession() {
    State& s = S();
    flushstate();
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    if (s.creator && !s.path.empty())
        ::unlink(s.path.c_str());
    s.creator = false;
    g_madepath[0] = 0;
}

struct Cleanup {
    ~Cleanup() { endsession(); }
};
Cleanup g_cleanup;

void writestate() {
    State& s = S();
    if (s.fd >= 0) {
        ssize_t n = ::pwrite(s.fd, &s.sh, sizeof s.sh, 0);
        (void)n;
    }
    s.dirty = false;
}

// The current drive and directories change often (a walk of a tree changes directory
// twice per folder): they are written when another program may read them, before a
// child starts and when this program ends.
void laterstate() {
    State& s = S();
    s.dirty = s.fd >= 0;
    if (s.dirty && !g_unwritten) {
        g_statepid = ::getpid();
        g_unwritten = &s;
    }
}

void flushstate() {
    if (S().dirty)
        writestate();
}

std::string home() {
    const char* h = std::getenv("HOME");
    if (h && *h)
        return h;
    if (struct passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    return "/";
}

std::string cleanroot(std::string p) {
    if (p.size() >= 1 && p[0] == '~' && (p.size() == 1 || p[1] == '/'))
        p = home() + p.substr(1);
    if (p.empty())
        return p;
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(p), ec);
    std::string r = (ec ? fs::path(p) : a).lexically_normal().string();
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

// The folder of the machine's own programs (drive Z:).
std::string zdir() {
    if (const char* z = mach_setting("DOSZDIR"))
        return cleanroot(z);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    fs::path dir = exe.parent_path();
    // Beside the program (the build folder), or where an installation puts it: bin/ and
    // lib/vantor/drive-z under one prefix.
    for (const fs::path& cand : {dir / "drive-z", dir, dir.parent_path() / "drive-z",
                                 dir.parent_path() / "lib" / "vantor" / "drive-z"}) {
        if (fs::exists(cand / "command.com", ec))
            return cand.lexically_normal().string();
    }
    if (fs::is_directory(dir / "drive-z", ec))
        return (dir / "drive-z").string();
    return "";
}

void defaultdrives(State& s) {
    Drive& a = s.drives[0];
    a.present = a.removable = true;
    Drive& c = s.drives[2];
    c.present = true;
    c.root = cleanroot(home());
    Drive& d = s.drives[3];
    d.present = true;
    d.root = "/";
}

// A drive's capacity: digits and K or M ("360k", "1m"); 0 for anything else.
unsigned long long sizetext(const std::string& t) {
    size_t i = 0;
    unsigned long long n = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && n < (1ULL << 40))
        n = n * 10 + static_cast<unsigned>(t[i++] - '0');
    if (i == 0 || i + 1 != t.size() || n >= (1ULL << 40))
        return 0;
    if (t[i] == 'k')
        return n * 1024;
    if (t[i] == 'm')
        return n * 1024 * 1024;
    return 0;
}

void parsedrives(State& s, const char* dtab) {
    std::string all = dtab;
    bool zlisted = false;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string letter = item.substr(0, eq);
        while (!letter.empty() && letter.back() == ':')
            letter.pop_back();
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
            continue;
        int d = std::toupper(static_cast<unsigned char>(letter[0])) - 'A';
        if (d == 25)
            zlisted = true;
        std::string rest = item.substr(eq + 1);
        std::string root = rest.substr(0, rest.find(','));
        Drive dr;
        size_t opt = rest.find(',');
        while (opt != std::string::npos) {
            size_t next = rest.find(',', opt + 1);
            std::string o = rest.substr(opt + 1, next == std::string::npos ? std::string::npos
                                                                             : next - opt - 1);
            for (char& ch : o)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (o == "removable" || o == "floppy")
                dr.removable = true;
            else if (o == "readonly" || o == "ro")
                dr.readonly = true;
            else if (o == "ram")
                dr.ram = true;
            else if (o == "noxattr")
                dr.noxattr = true;
            else if (o.compare(0, 5, "size=") == 0)
                dr.capacity = sizetext(o.substr(5));
            opt = next;
        }
        dr.root = cleanroot(root);
        // "L=" alone takes the letter away; a floppy may have no directory at all.
        dr.present = !dr.root.empty() || dr.removable;
        s.drives[d] = dr;
    }
    if (!zlisted) {
        std::string z = zdir();
        if (!z.empty()) {
            Drive& dz = s.drives[25];
            dz.present = dz.readonly = true;
            dz.root = z;
        }
    }
}

void parseversion(State& s) {
    s.major = 3;
    s.minor = 30;
    const char* v = mach_setting("DOSVER");
    if (!v || !*v)
        return;
    int maj = 0, min = 0;
    const char* p = v;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        maj = maj * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 2) {
            min = min * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 1)
            min *= 10;
    }
    if (maj < 2 || maj > 9)
        return;
    s.major = maj;
    s.minor = min;
}

// The drive table as text in the state file, after the changing part.
std::string drivetext(const State& s) {
    std::string t;
    for (int d = 0; d < 26; ++d) {
        const Drive& dr = s.drives[d];
        if (!dr.present)
            continue;
        t += static_cast<char>('A' + d);
        t += dr.removable ? 'r' : '-';
        t += dr.readonly ? 'w' : '-';
        t += dr.ram ? 'm' : '-';
        t += dr.noxattr ? 'x' : '-';
        if (dr.capacity)
            t += "#" + std::to_string(dr.capacity) + " ";
        t += dr.root;
        t += '\n';
    }
    return t;
}

bool loadstate(State& s, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    Shared sh;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::pread(fd, &sh, sizeof sh, 0) != static_cast<ssize_t>(sizeof sh) ||
        std::memcmp(sh.magic, kMagic, sizeof kMagic) != 0 || sh.size != sizeof sh) {
        ::close(fd);
        return false;
    }
    std::string text;
    char buf[4096];
    off_t off = sizeof sh;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, off);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        off += n;
    }
    for (Drive& d : s.drives)
        d = Drive();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 5 || line[0] < 'A' || line[0] > 'Z')
            continue;
        Drive& dr = s.drives[line[0] - 'A'];
        dr.present = true;
        dr.removable = line[1] == 'r';
        dr.readonly = line[2] == 'w';
        dr.ram = line[3] == 'm';
        dr.noxattr = line[4] == 'x';
        dr.root = line.substr(5);
        // A capacity stands between the flags and the folder, which is absolute or empty.
        if (!dr.root.empty() && dr.root[0] == '#') {
            size_t sp = dr.root.find(' ');
            dr.capacity = std::strtoull(dr.root.c_str() + 1, nullptr, 10);
            dr.root = sp == std::string::npos ? "" : dr.root.substr(sp + 1);
        }
    }
    s.sh = sh;
    s.fd = fd;
    s.path = path;
    s.creator = false;
    s.joined = true;
    return true;
}

void createstate(State& s) {
    const char* want = mach_setting("DOSSTATE");
    std::string path;
    int fd = -1;
    bool named = want && *want;
    if (named) {
        // Only a new file: one that is there and is not a state file (loadstate said
        // so) is somebody's, and is left alone; the state then goes in a file of no name.
        path = want;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            path.clear();
            named = false;
        }
    }
    if (!named) {
        // A file with no name, which the programs this one starts open through this
        // program's descriptor: nothing is left behind however the program ends.
        fd = ::memfd_create("vantor-dos-state", MFD_CLOEXEC);
        if (fd >= 0) {
            char p[64];
            std::snprintf(p, sizeof p, "/proc/%d/fd/%d", static_cast<int>(::getpid()), fd);
            if (::access(p, R_OK | W_OK) == 0)
                path = p;
            else {
                ::close(fd);   // no /proc: a named file, taken away at the end
                fd = -1;
            }
        }
        if (fd < 0) {
            const char* tmp = std::getenv("TMPDIR");
            std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor-dos-XXXXXX";
            std::vector<char> b(tmpl.begin(), tmpl.end());
            b.push_back(0);
            fd = ::mkostemp(b.data(), O_CLOEXEC);
            path = b.data();
            named = true;
        }
    }
    if (fd < 0)
        return;   // no sharing: the state stays in this program
    std::string text = drivetext(s);
    // The record, then the drive table's text after it, in one write.
    struct iovec v[2] = {{&s.sh, sizeof s.sh}, {text.data(), text.size()}};
    ssize_t n = ::pwritev(fd, v, 2, 0);
    (void)n;
    s.fd = fd;
    s.path = path;
    s.creator = named;
    if (named && path.size() < sizeof g_madepath) {
        std::memcpy(g_madepath, path.c_str(), path.size() + 1);
        g_madepid = ::getpid();
    }
}

// The start-up drive and directory: the host's current directory where a drive holds it.
void startdir(State& s) {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    s.sh.curdrive = s.drives[2].present ? 2 : 0;
    for (int d = 0; d < 26; ++d)
        if (!s.drives[s.sh.curdrive].present && s.drives[d].present && !s.drives[d].removable)
            s.sh.curdrive = static_cast<uint8_t>(d);
    if (ec)
        return;
    std::string h = here.string();
    for (;;) {
        std::string dos;
        if (dos_fromhost(h.c_str(), &dos) == 0 && dos.size() >= 3) {
            if (dos.size() - 3 <= 63) {
                int d = dos[0] - 'A';
                s.sh.curdrive = static_cast<uint8_t>(d);
                std::snprintf(s.sh.cwd[d], sizeof s.sh.cwd[d], "%s", dos.c_str() + 3);
                return;
            }
        }
        fs::path p(h);
        if (!p.has_parent_path() || p.parent_path() == p)
            return;
        h = p.parent_path().string();
    }
}

// A fixed drive is a folder that must be there when the session begins: one that is
// missing or no folder at all stops the start (only a floppy drive may be empty).
void checkdrives(const State& s) {
    for (int d = 0; d < 26; ++d) {
        const Drive& dr = s.drives[d];
        if (!dr.present || dr.removable || dr.root.empty())
            continue;
        std::error_code ec;
        fs::file_status st = fs::status(dr.root, ec);
        if (fs::is_directory(st))
            continue;
        std::string why = fs::exists(st) ? "is not a folder"
                          : ec && ec != std::errc::no_such_file_or_directory
                              ? "cannot be reached (" + ec.message() + ")"
                              : "does not exist";
        std::string msg = std::string(program_invocation_short_name) + ": drive " +
                          static_cast<char>('A' + d) + ": cannot be used: its folder " +
                          dr.root + " " + why +
                          (mach_setting("DOSDRIVES") ? " (see the DOSDRIVES setting)" : "");
        mach_errout(msg.c_str());
        std::exit(1);
    }
}

}  // namespace

void init() {
    State& s = S();
    if (s.ready)
        return;
    s.ready = true;
    parseversion(s);
    const char* st = mach_setting("DOSSTATE");
    if (st && *st && loadstate(s, st))
        return;
    std::memcpy(s.sh.magic, kMagic, sizeof kMagic);
    s.sh.size = sizeof s.sh;
    if (const char* dd = mach_setting("DOSDRIVES"))
        parsedrives(s, dd);
    else {
        defaultdrives(s);
        parsedrives(s, "");   // adds Z:
    }
    checkdrives(s);
    startdir(s);
    createstate(s);
}

long rootspan(const std::string& root, const char* path, size_t len) {
    if (root.empty())
        return -1;
    size_t n = root == "/" ? 0 : root.size();
    bool under = len >= n && root.compare(0, n, path, n) == 0 && (len == n || path[n] == '/');
    return under ? static_cast<long>(n) : -1;
}

Drive& drive(int d) {
    init();
    static Drive none;
    if (d < 0 || d >= 26) {
        none = Drive();
        return none;
    }
    return S().drives[d];
}

int curdrive() {
    init();
    return S().sh.curdrive;
}

void setcurdrive(int d) {
    init();
    if (S().sh.curdrive != d) {
        S().sh.curdrive = static_cast<uint8_t>(d);
        laterstate();
    }
}

const char* cwd(int d) {
    init();
    return S().sh.cwd[d];
}

void setcwd(int d, const char* text) {
    init();
    char* c = S().sh.cwd[d];
    if (std::strcmp(c, text) != 0) {
        size_t n = strnlen(text, sizeof S().sh.cwd[d] - 1);
        std::memcpy(c, text, n);   // a walk changes it at every step: no formatting
        c[n] = 0;
        laterstate();
    }
}

long long clockoffset() {
    init();
    return S().sh.clockoffset;
}

void setclockoffset(long long ns) {
    init();
    S().sh.clockoffset = ns;
    writestate();
}

const char* statelabel(int d) {
    init();
    return S().sh.labelset[d] ? S().sh.label[d] : nullptr;
}

void setstatelabel(int d, const char* label) {
    init();
    S().sh.labelset[d] = 1;
    std::snprintf(S().sh.label[d], sizeof S().sh.label[d], "%s", label);
    writestate();
}

int lastdrive() {
    init();
    int last = 5;
    for (int d = 0; d < 26; ++d)
        if (S().drives[d].present && d + 1 > last)
            last = d + 1;
    return last;
}

int major() {
    init();
    return S().major;
}

unsigned versionword() {
    init();
    return static_cast<unsigned>(S().major) | (static_cast<unsigned>(S().minor) << 8);
}

// ---------------------------------------------------------------------------
// Vectors and critical errors.
namespace {

dos_crithandler g_vec24 = nullptr;
dos_breakhandler g_vec23 = nullptr;
dos_vector g_vectors[256];

[[noreturn]] void abortprogram() {
    endsession();
    mach_suspend();
    std::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
    _exit(2);
}

const char* faulttext(int code) {
    switch (code) {
    case 0: return "Write protect error";
    case 2: return "Not ready";
    case 10: return "Write fault error";
    case 11: return "Read fault error";
    default: return "General failure";
    }
}

// DOS's own handler: the question on the console.
int defaultcrit(int code, int drive, int flags) {
    char line[80];
    std::snprintf(line, sizeof line, "\r\n%s %s drive %c\r\n", faulttext(code),
                  (flags & 1) ? "writing" : "reading", 'A' + drive);
    dos_conputs(line);
    bool dos2 = !(flags & 0x08);
    for (;;) {
        dos_conputs(dos2 ? "Abort, Retry, Ignore? " : "Abort, Retry, Fail? ");
        int ch = bios_readkey() & 0xFF;
        if (ch >= 'a' && ch <= 'z')
            ch -= 32;
        if (ch == 'A' || ch == 'R' || ch == 'I' || (ch == 'F' && !dos2)) {
            dos_conout(ch);
            dos_conputs("\r\n");
            return ch == 'A' ? CRIT_ABORT : ch == 'R' ? CRIT_RETRY : ch == 'I' ? CRIT_IGNORE
                                                                              : CRIT_FAIL;
        }
        dos_conputs("\r\n");
    }
}

}  // namespace

void resetvectors() {
    g_vec24 = nullptr;
    g_vec23 = nullptr;
    for (dos_vector& v : g_vectors)
        v = nullptr;
}

int raise(const Fault& f) {
    bool dos2 = major() < 3;
    int flags = (2 << 1) | 0x10 | 0x20 | (f.write ? 1 : 0) | (dos2 ? 0 : 0x08);
    dos_crithandler h = g_vec24 ? g_vec24 : defaultcrit;
    int a = h(f.code, f.drive, flags);
    if (a == CRIT_FAIL && dos2)
        a = CRIT_ABORT;
    if (a != CRIT_RETRY && a != CRIT_FAIL && a != CRIT_IGNORE)
        abortprogram();
    return a;
}

int ignoreerror(int code) {
    switch (code) {
    case 0: return DOSERR_WRITEPROT;
    case 2: return DOSERR_NOTREADY;
    case 10: return DOSERR_WRITEFAULT;
    case 11: return DOSERR_READFAULT;
    default: return DOSERR_GENERAL;
    }
}

int driveready(int d, bool write, Fault& f, int err_invalid) {
    if (d < 0 || d >= 26)
        return err_invalid;
    Drive& dr = drive(d);
    if (!dr.present)
        return err_invalid;
    if (dr.removable) {
        struct stat st;
        if (dr.root.empty() || ::stat(dr.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            f.code = 2;
            f.drive = d;
            f.write = write;
            return DOSERR_NOTREADY;
        }
    }
    if (write && dr.readonly) {
        f.code = 0;
        f.drive = d;
        f.write = true;
        return DOSERR_WRITEPROT;
    }
    return 0;
}

namespace {

// The drive whose folder holds a real (link-free) path most closely: -1 for none. C: the
// home folder inside a read-only D: the root stays writable.
int ownerof(const char* real) {
    // Each drive's folder with its links followed, worked out once for each folder text.
    static std::unordered_map<std::string, std::string> realroots;
    size_t len = std::strlen(real);
    int owner = -1;
    long best = 0;
    for (int d = 0; d < 26; ++d) {
        const Drive& dr = drive(d);
        if (!dr.present || dr.root.empty())
            continue;
        auto it = realroots.find(dr.root);
        if (it == realroots.end()) {
            char root[PATH_MAX];
            if (!::realpath(dr.root.c_str(), root))
                continue;   // not there now: asked again next time
            if (realroots.size() > 256)
                realroots.clear();
            it = realroots.emplace(dr.root, root).first;
        }
        long n = rootspan(it->second, real, len);
        if (n >= 0 && (owner < 0 || n > best)) {
            owner = d;
            best = n;
        }
    }
    return owner;
}

// The owner of a folder. Its real path is remembered under its host text with the
// folder's identity (device and inode, which a link changed to lead elsewhere changes too):
// a folder met again costs one stat instead of a readlink for each of its components.
struct RealFolder {
    dev_t dev;
    ino_t ino;
    std::string real;
};

int folderowner(const std::string& dir, const struct stat& st) {
    static std::unordered_map<std::string, RealFolder> known;
    auto it = known.find(dir);
    if (it == known.end() || it->second.dev != st.st_dev || it->second.ino != st.st_ino) {
        char real[PATH_MAX];
        if (!::realpath(dir.c_str(), real))
            return -1;
        if (known.size() > 4096)
            known.clear();
        it = known.insert_or_assign(dir, RealFolder{st.st_dev, st.st_ino, real}).first;
    }
    return ownerof(it->second.real.c_str());
}

}  // namespace

int hostwritable(const std::string& host, Fault& f) {
    if (host.empty())
        return 0;
    bool anyreadonly = false;
    for (int d = 0; d < 26 && !anyreadonly; ++d)
        anyreadonly = drive(d).present && drive(d).readonly;
    if (!anyreadonly)
        return 0;
    int owner = -1;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode)) {
        owner = folderowner(host, st);
    } else if (S_ISLNK(st.st_mode)) {
        // A link is followed each time: where it leads decides.
        char real[PATH_MAX];
        if (!::realpath(host.c_str(), real))
            return 0;
        owner = ownerof(real);
    } else {
        // A file is where its folder is.
        std::string dir = hostparent(host);
        if (dir.empty())
            dir = ".";
        struct stat ds;
        if (::stat(dir.c_str(), &ds) != 0)
            return 0;
        owner = folderowner(dir, ds);
    }
    if (owner < 0 || !drive(owner).readonly) {
        // A file with more than one link may be a read-only drive's file under another
        // name: its identity decides, not the folder that names it.
        struct stat fs;
        if (S_ISDIR(st.st_mode) || ::stat(host.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode) ||
            fs.st_nlink < 2 || (owner = readonlyowner(fs.st_dev, fs.st_ino)) < 0)
            return 0;
    }
    f.code = 0;
    f.drive = owner;
    f.write = true;
    return DOSERR_WRITEPROT;
}

// The errno behind the last failure turned into a DOS error (dos_takeerrno).
thread_local int lasterrno = 0;

int errnodos(int e, int d, bool write, Fault& f, int notfound) {
    if (e)
        lasterrno = e;
    switch (e) {
    case 0: return 0;
    case ENOENT: return notfound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOSERR_NOPATH;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case EINVAL:
    case ETXTBSY:
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
    case ENOTSUP: return DOSERR_ACCESS;
    case EXDEV: return DOSERR_NOTSAME;
    case EMFILE:
    case ENFILE: return DOSERR_NOHANDLES;
    case ENOMEM: return DOSERR_NOMEM;
    case EBADF: return DOSERR_HANDLE;
    default: break;
    }
    f.drive = d;
    f.write = write;
    if (e == EROFS) {
        f.code = 0;
        f.write = true;
    } else if (e == EIO)
        f.code = write ? 10 : 11;
    else if (e == ENOMEDIUM)
        f.code = 2;
    else
        f.code = 12;
    return ignoreerror(f.code);
}

}  // namespace dosi

using namespace dosi;

// ---------------------------------------------------------------------------
void dos_reset() {
    State& s = S();
    if (s.fd >= 0)
        ::close(s.fd);
    if (s.creator && !s.path.empty())
        ::unlink(s.path.c_str());
    g_madepath[0] = 0;
    s.~State();
    new (&s) State();
    resetvectors();
    resethandles();
    resetfind();
    resetmem();
    forgetall();
}

int dos_driveinfo(int d, dos_drive* out) {
    Drive& dr = drive(d);
    if (!dr.present)
        return DOSERR_DRIVE;
    if (out) {
        out->present = 1;
        out->removable = dr.removable;
        out->readonly = dr.readonly;
        out->ram = dr.ram;
        out->noxattr = dr.noxattr;
        out->capacity = dr.capacity;
        out->root = dr.root;
    }
    return 0;
}

int dos_floppycount() {
    int n = 0;
    for (int d = 0; d < 2; ++d)
        if (drive(d).present && drive(d).removable)
            ++n;
    return n;
}

int dos_getdrive() { return curdrive(); }

int dos_setdrive(int d) {
    if (d >= 0 && d < 26 && drive(d).present)
        setcurdrive(d);
    return lastdrive();
}

int dos_casemap(int c) {
    return c >= 0 && c <= 0xFF ? dosi::dosupper(static_cast<unsigned char>(c)) : c;
}

int dos_takeerrno() {
    int e = dosi::lasterrno;
    dosi::lasterrno = 0;
    return e;
}

unsigned dos_version() { return versionword(); }
int dos_major() { return major(); }

unsigned bios_memsize() { return 640; }
unsigned bios_machineid() { return 0xFC; }

dos_crithandler dos_getvect24() { return g_vec24; }
void dos_setvect24(dos_crithandler h) { g_vec24 = h; }
dos_breakhandler dos_getvect23() { return g_vec23; }
void dos_setvect23(dos_breakhandler h) { g_vec23 = h; }

dos_vector dos_getvect(int n) {
    n &= 0xFF;
    if (n == 0x24)
        return reinterpret_cast<dos_vector>(g_vec24);
    if (n == 0x23)
        return reinterpret_cast<dos_vector>(g_vec23);
    return g_vectors[n];
}

void dos_setvect(int n, dos_vector v) {
    n &= 0xFF;
    if (n == 0x24)
        g_vec24 = reinterpret_cast<dos_crithandler>(v);
    else if (n == 0x23)
        g_vec23 = reinterpret_cast<dos_breakhandler>(v);
    else
        g_vectors[n] = v;
}

int dos_critquestion(int code, int drive, int flags) { return defaultcrit(code, drive, flags); }

int dos_ctrlbreak() {
    if (!g_vec23)
        return 0;   // the machine's programs go on
    return g_vec23();
}

// ---------------------------------------------------------------------------
// The clock.
namespace {

long long hostnow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void machinetm(struct tm* out, long long* ns) {
    long long now = hostnow() + clockoffset();
    time_t t = static_cast<time_t>(now / 1000000000LL);
    if (now < 0 && now % 1000000000LL)
        --t;
    localtime_r(&t, out);
    if (ns)
        *ns = now - static_cast<long long>(t) * 1000000000LL;
}

// Set the machine's clock so that it now reads tm (local time) + ns.
void setmachine(struct tm tm, long long ns) {
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    long long want = static_cast<long long>(t) * 1000000000LL + ns;
    setclockoffset(want - hostnow());
}

}  // namespace

void dos_gettime(int* h, int* m, int* s, int* hs) {
    struct tm tm;
    long long ns;
    machinetm(&tm, &ns);
    if (h) *h = tm.tm_hour;
    if (m) *m = tm.tm_min;
    if (s) *s = tm.tm_sec;
    if (hs) *hs = static_cast<int>(ns / 10000000LL);
}

int dos_settime(int h, int m, int s, int hs) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || hs < 0 || hs > 99)
        return 0xFF;
    struct tm tm;
    machinetm(&tm, nullptr);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    setmachine(tm, static_cast<long long>(hs) * 10000000LL);
    return 0;
}

void dos_getdate(int* y, int* mo, int* d, int* wd) {
    struct tm tm;
    machinetm(&tm, nullptr);
    if (y) *y = tm.tm_year + 1900;
    if (mo) *mo = tm.tm_mon + 1;
    if (d) *d = tm.tm_mday;
    if (wd) *wd = tm.tm_wday;
}

int dos_setdate(int y, int mo, int d) {
    static const int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1])
        return 0xFF;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap)
        return 0xFF;
    struct tm tm;
    long long ns;
    machinetm(&tm, &ns);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    setmachine(tm, ns);
    return 0;
}

void dos_sigcleanup() {
    dos_sigflush();
    // Not in a child between fork and exec: the file is its parent's.
    if (g_unwritten && g_unwritten->dirty && g_unwritten->fd >= 0 && ::getpid() == g_statepid) {
        ssize_t n = ::pwrite(g_unwritten->fd, &g_unwritten->sh, sizeof g_unwritten->sh, 0);
        (void)n;
        g_unwritten->dirty = false;
    }
    if (g_madepath[0] && ::getpid() == g_madepid) {
        ::unlink(g_madepath);
        g_madepath[0] = 0;
    }
}

// ---------------------------------------------------------------------------
// Sharing the state with the programs this one starts.
std::vector<std::string> dos_childenv() {
    init();
    std::vector<std::string> env;
    flushstate();   // the child reads the state as it starts
    if (!S().path.empty())
        env.push_back("DOSSTATE=" + S().path);
    return env;
}

bool dos_sessionfirst() {
    init();
    return !S().joined;
}

void dos_reloadstate() {
    init();
    State& s = S();
    if (s.fd < 0)
        return;
    Shared sh;
    if (::pread(s.fd, &sh, sizeof sh, 0) == static_cast<ssize_t>(sizeof sh) &&
        std::memcmp(sh.magic, kMagic, sizeof kMagic) == 0 && sh.size == sizeof sh) {
        s.sh = sh;
        s.dirty = false;
    }
    forgetall();   // the child may have changed the directories as well
}

// What the console asks of the kernel, handed over as the kernel is linked in: the
// console stands below the kernel and so cannot call it.
namespace {

void readdrives() {
    dos_getdrive();
}

const MACH_KERNEL consolehooks = {readdrives, dos_floppycount, dos_sigcleanup};
[[maybe_unused]] const bool handedover = (mach_setkernel(&consolehooks), true);

}  // namespace
