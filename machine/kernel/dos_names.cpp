// The machine's DOS: 8.3 names, DOS paths and the services on them (truename, host
// paths and back).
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

// Adds no second slash after a directory that already ends in one, so join("/", "etc") gives
// "/etc". An empty directory yields "/name", an absolute path.
std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// The text before the last slash: "/a/b" gives "/a" and "/a" gives "/". A bare name gives an empty
// string, which hostwritable turns into ".".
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
    // strchr also finds the string's own terminating zero, so a zero byte has to be ruled out
    // first. Blank, dot, '*' and '?' fail here; fillpart lets the wildcards through itself.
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

// Undoes dosupper where the capital keeps its accent: 82h goes to 90h and back to 82h, but 83h
// became a plain 'A' and comes back as 'a'.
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

}  // namespace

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
        // A byte that does not decode is stepped over alone, so the loop moves on at every turn
        // and a broken sequence costs one '_' for each byte that fails.
        i += m > 0 ? static_cast<size_t>(m) : 1;
    }
    return whole;
}

namespace {

}  // namespace

unsigned char dosupper(unsigned char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    if (c >= 0x80 && c <= 0xA5)
        return kUpper[c - 0x80];
    return c;
}

// Host names must fit 8.3 as they stand: with wild and cut both false, a long name or a '*' is
// refused rather than altered. A name with a character outside the code page fails too, since its
// '_' would stand for a different name.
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
            // A star becomes question marks to the end of the field: "A*" in 8 bytes is 'A' and
            // seven '?', which fcbmatch can compare byte by byte.
            while (o < width)
                out[o++] = '?';
            return true;   // DOS ignores what follows a star in the same part
        }
        // Tested ahead of the width, so a bad character past the cut still refuses the name.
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

// Fills 11 bytes, 8 for the name and 3 for the extension, with no terminating zero: "readme.txt"
// gives "README  TXT". With cut set, "longfilename.text" gives "LONGFILETEX"; without it that name
// is refused. After a false return fcb may be half filled.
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

// out needs 13 bytes: 8, the dot, 3 and the terminating zero. The dot is written when there is an
// extension, so a blank one leaves a bare "README".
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

// The pattern's '?' also matches a padding blank, so "A*" finds the one-letter name "A". Both
// sides must already be in capitals, as tofcb leaves them, because the bytes are compared as they
// are.
bool fcbmatch(const char* pat, const char* fcb) {
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && pat[i] != fcb[i])
            return false;
    return true;
}

// The part before the dot decides, so "NUL.TXT" is the device too. The comparison is exact and
// expects the capitals that fcbtoname hands on; 0 means an ordinary name.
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
    // Without a leading separator the drive's current directory goes in first, and the names that
    // follow build on it: in \DOS\BIN, "..\X" ends as DOS, X.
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
    // Split completely before any name is judged, because the loop below must know which component
    // is the last.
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
            // ".." at the root stays at the root instead of failing.
            if (!out->parts.empty())
                out->parts.pop_back();
            continue;
        }
        // Wildcards are taken in the last component as typed. In "*.TXT\." the last one is the
        // dot, so the star is refused as part of a directory name.
        bool last = i + 1 == raw.size();
        char fcb[11], name[13];
        if (!tofcb(c.c_str(), fcb, wild && last, true))
            return DOSERR_NOPATH;
        fcbtoname(fcb, name);
        out->parts.emplace_back(name);
    }
    // Each name counts with one backslash, and the current directory's names count too. The limit
    // of 79, plus the drive letter and colon, keeps dostext within 81 characters.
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


// Finds the drive whose folder holds the path, then turns the remaining components into DOS names
// one at a time while following the same path on the host. *dos is written on success alone.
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
    // The longest root wins: with C: on /home/u and D: on /, /home/u/x belongs to C:. For equal
    // roots the lower letter stays.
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
                    // Rewritten under the root as the drive table spells it, so that the cut below
                    // fits: if root /data leads to /mnt/x, then /mnt/x/a becomes /data/a.
                    abs = dr.root + cabs.substr(croot == "/" ? 0 : croot.size());
                }
            }
        }
        if (best < 0)
            return DOSERR_NOPATH;
    }
    const Drive& dr = drive(best);
    // The root and its slash are dropped. When the path is the root itself there is no slash after
    // it, and min keeps substr from starting past the end, which would throw.
    std::string rest = dr.root == "/" ? abs.substr(1) : abs.substr(std::min(abs.size(), dr.root.size() + 1));
    std::string out;
    out += static_cast<char>('A' + best);
    out += ":\\";
    std::string cur = dr.root;
    size_t pos = 0;
    bool first = true;
    // Cleared at the first name that is not found; below such a name there is no directory to ask,
    // so the rest go by their 8.3 form alone.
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
                    // The DOS name may belong to another host file, say one that differs in case;
                    // the entry counts when its host name is this very one.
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
        // Follows the host's spelling, not the DOS name, because table is asked by host path.
        cur = cur == "/" ? "/" + comp : cur + "/" + comp;
    }
    *dos = out;
    return 0;
}

std::string dos_hostcwd() {
    int d = curdrive();
    Fault f;
    // An empty floppy drive gives an empty string; the fault is dropped here and no critical error
    // is raised.
    if (driveready(d, false, f))
        return "";
    DosPath p;
    p.drive = d;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%c:\\%s", 'A' + d, cwd(d));
    std::string host;
    if (parsepath(buf, &p) == 0 && resolvedir(p, &host) == 0)
        return host;
    // Reached when the current directory no longer resolves on the host: the drive's root stands
    // in for it.
    return drive(d).root;
}
