// The machine's DOS: find first and find next on the disk transfer area.
//
// The 21 reserved bytes of the area hold the search: the drive (A = 1), the 11-byte
// name template, the search attribute, and the number and serial of the machine's
// record of the search (the host directory and the position in it). A search whose
// record has been reused for a newer one (after 256 newer searches) ends with "no more
// files".
#include "machine/kernel/kernel_internal.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

namespace dosi {
namespace {

struct Search {
    uint32_t serial = 0;
    int drive = 0;
    bool root = false;
    std::string hostdir;
    std::shared_ptr<const Table> table;   // the directory as it was when the search began
    char pat[11];
    int attr = 0;
    bool alldirs = false;   // DOSFIND_WALKDIRS: every directory, whatever the template
    bool nofigures = false; // DOSFIND_NOFIGURES: a file's stored attribute alone
    bool notimes = false;   // DOSFIND_NOTIMES or NOFIGURES: no date or time
    int stage = 0;          // 0 the volume label, 1 ".", 2 "..", 3 the names
    bool labelonly = false;
    char labelfcb[11];      // the label as an 8 + 3 name, when one is to be found
    bool haslabel = false;
    size_t next = 0;        // the next name to look at
    int dfd = -1;           // the directory, open, while the search is one of the latest
    long long began = 0;    // when the search began (monoticks()): a look at an entry since
                            //   stands for a stat of it
    bool fresh = false;     // within find first: its table's stat is the directory's
    void closedir() {
        if (dfd >= 0)
            ::close(dfd);
        dfd = -1;
    }
    void clear() {
        closedir();
        *this = Search();
    }
    // The search is over: its directory, still open, is kept for the next one there.
    void finish() {
        if (table)
            lenddirof(*table, dfd);
        else
            closedir();
        dfd = -1;
        clear();
    }
};
const int kOpenSearches = 16;

const int kSlots = 256;
struct Finds {
    Search slots[kSlots];
    uint32_t serial = 0;
    int nextslot = 0;
    uint8_t defaultdta[128];
    void* dta = nullptr;
};
Finds& F() {
    static Finds* f = new Finds;
    return *f;
}

DOSDTA* curdta() {
    Finds& f = F();
    return static_cast<DOSDTA*>(f.dta ? f.dta : f.defaultdta);
}

void putname(DOSDTA* dta, const char* name) {
    std::memset(dta->name, 0, sizeof dta->name);
    std::memcpy(dta->name, name, strnlen(name, sizeof dta->name - 1));
}

// times: the date and time are wanted (else left 0).
void fill(DOSDTA* dta, int attr, const struct stat& st, const char* name, bool times = true) {
    dta->attr = static_cast<uint8_t>(attr);
    unsigned d = 0, t = 0;
    if (times)
        packtime(st.st_mtime, &d, &t);
    dta->date = static_cast<uint16_t>(d);
    dta->time = static_cast<uint16_t>(t);
    long long size = S_ISDIR(st.st_mode) ? 0 : static_cast<long long>(st.st_size);
    dta->size = static_cast<uint32_t>(size > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : size);
    putname(dta, name);
}

// An entry is found when every hidden, system or directory bit it has was asked for.
bool attrok(int entry, int asked) {
    return (entry & ~asked & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_DIR)) == 0;
}

void keep(DOSDTA* dta, int slot, const Search& s) {
    uint8_t* r = dta->reserved;
    std::memset(r, 0, 21);
    r[0] = static_cast<uint8_t>(s.drive + 1);
    std::memcpy(r + 1, s.pat, 11);
    r[12] = static_cast<uint8_t>(s.attr);
    r[13] = static_cast<uint8_t>(slot & 0xFF);
    r[14] = static_cast<uint8_t>(slot >> 8);
    std::memcpy(r + 15, &s.serial, 4);
}

// Whether a search takes a name by its template and kind.
bool takes(const Search& s, const Name& n) {
    if (n.kind == 'd')
        return (s.attr & DOSATTR_DIR) && (s.alldirs || fcbmatch(s.pat, n.fcb));
    return fcbmatch(s.pat, n.fcb);
}

// A plain file whose stored attribute alone is wanted: no look at it (an extensionless
// one is looked at, its name may change with its mode).
bool unlooked(const Search& s, const Name& n) {
    return s.nofigures && n.kind != 'd' && n.host.find('.', 1) != std::string::npos;
}

// The names a search will look at (and read the stored attributes of, ahead, where the
// look is what keeps them).
bool searched(const Name& n, const void* arg) {
    const Search& s = *static_cast<const Search*>(arg);
    return takes(s, n) && !unlooked(s, n);
}

// Go on with a search; fills the DTA. 0 or DOSERR_NOMORE.
int step(Search& s, DOSDTA* dta) {
    static const char dotfcb[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const char dotdotfcb[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (s.stage == 0) {
        s.stage = 1;
        if (s.haslabel && fcbmatch(s.pat, s.labelfcb)) {
            struct stat st;
            if (::stat(s.hostdir.c_str(), &st) == 0) {
                // Spaces belong to a label: only trailing ones are cut.
                char name[13];
                int o = 8;
                std::memcpy(name, s.labelfcb, 8);
                while (o > 0 && name[o - 1] == ' ')
                    --o;
                int e = 11;
                while (e > 8 && s.labelfcb[e - 1] == ' ')
                    --e;
                if (e > 8) {
                    name[o++] = '.';
                    for (int i = 8; i < e; ++i)
                        name[o++] = s.labelfcb[i];
                }
                name[o] = 0;
                fill(dta, DOSATTR_LABEL, st, name);
                dta->size = 0;
                return 0;
            }
        }
    }
    if (s.labelonly)
        return DOSERR_NOMORE;
    while (s.stage < 3) {
        int stage = s.stage++ - 1;
        if (s.root || !(s.attr & DOSATTR_DIR))
            continue;
        if (!s.alldirs && !fcbmatch(s.pat, stage == 0 ? dotfcb : dotdotfcb))
            continue;
        struct stat st;
        int rc;
        if (stage == 0 && s.fresh) {
            // The directory's table was checked against its stat as the search began.
            std::memset(&st, 0, sizeof st);
            st.st_mode = S_IFDIR;
            st.st_mtim = s.table->mtime;
            rc = 0;
        } else if (stage == 1 && heldparent(*s.table, &st)) {
            rc = 0;   // the walk has just looked at the folder above
        } else if (s.dfd >= 0)
            rc = stage == 0 ? ::fstat(s.dfd, &st) : ::fstatat(s.dfd, "..", &st, 0);
        else
            rc = ::stat(stage == 0 ? s.hostdir.c_str() : join(s.hostdir, "..").c_str(), &st);
        if (rc != 0)
            continue;
        fill(dta, DOSATTR_DIR, st, stage == 0 ? "." : "..", !s.notimes);
        return 0;
    }
    const Table& t = *s.table;
    const std::vector<Name>& names = t.all();
    while (s.next < names.size()) {
        const Name& n = names[s.next++];
        if (!takes(s, n))
            continue;
        if (unlooked(s, n)) {
            int a = storedbitsof(t, s.next - 1, s.drive, s.dfd);
            if (a < 0 || !attrok(a, s.attr))
                continue;
            struct stat st {};
            fill(dta, a & ~DOSATTR_RDONLY, st, n.dos, false);
            return 0;
        }
        struct stat st;
        if (n.seen && n.seen >= s.began)
            seenstat(n, &st);
        else {
            attrsoon(t.dev, n.ino);   // asked for below: brought near while the host looks
            if ((s.dfd >= 0 ? ::fstatat(s.dfd, n.host.c_str(), &st, 0)
                            : ::stat(join(s.hostdir, n.host).c_str(), &st)) != 0)
                continue;   // gone since the search began
        }
        if (S_ISREG(st.st_mode) && n.host.find('.', 1) == std::string::npos &&
            ((st.st_mode & 0111) != 0) != n.exe)
            forget(s.hostdir);   // made executable (or not) since: name it again next time
        int a = attrof(t, s.next - 1, st, s.drive, s.dfd);
        if (!attrok(a, s.attr))
            continue;
        fill(dta, a, st, n.dos, !s.notimes);
        return 0;
    }
    return DOSERR_NOMORE;
}

}  // namespace

void resetfind() {
    Finds& f = F();
    for (Search& s : f.slots)
        s.clear();
    f.serial = 0;
    f.nextslot = 0;
    f.dta = nullptr;
}

}  // namespace dosi

using namespace dosi;

void dos_setdta(void* dta) { F().dta = dta; }

void* dos_getdta() {
    Finds& f = F();
    return f.dta ? f.dta : f.defaultdta;
}

int dos_findfirst(const char* pattern, int attr) {
    init();
    const char* text = pattern ? pattern : "";
    size_t len = std::strlen(text);
    if (len == 0)
        return DOSERR_NOPATH;
    char lastch = text[len - 1];
    DosPath p;
    int e = parsepath(text, &p, true);
    if (e)
        return DOSERR_NOPATH;
    bool noname = lastch == '\\' || lastch == '/' || lastch == ':' || p.parts.empty();
    return critloop([&](Fault& f) {
        long long began = monoticks();
        int r = driveready(p.drive, false, f, DOSERR_NOPATH);
        if (r)
            return r;
        DosPath dir = p;
        std::string last;
        if (!noname) {
            last = dir.parts.back();
            dir.parts.pop_back();
        }
        std::string hostdir;
        std::shared_ptr<const Table> t;
        r = noname ? resolvedir(dir, &hostdir) : resolvedir(dir, &hostdir, &t);
        if (r)
            return r;
        if (noname)
            return static_cast<int>(DOSERR_NOMORE);
        char pat[11];
        tofcb(last.c_str(), pat, true, true);
        DOSDTA* dta = curdta();
        Finds& fd = F();
        int slot = fd.nextslot;
        fd.nextslot = (fd.nextslot + 1) % kSlots;
        fd.slots[(slot + kSlots - kOpenSearches) % kSlots].closedir();   // it goes on by path
        Search& s = fd.slots[slot];
        s.clear();
        s.serial = ++fd.serial;
        s.began = began;
        bool labelonly = (attr & 0xFF) == DOSATTR_LABEL && major() >= 3;
        if (!labelonly)
            t->all();   // its names, while the directory just listed is still open
        // A search in the same directory just before (one that stopped at its first
        // name) hands over its open directory; it goes on by path if it goes on.
        Search& prev = fd.slots[(slot + kSlots - 1) % kSlots];
        if (prev.dfd >= 0 && prev.table == t) {
            lenddirof(*t, prev.dfd);
            prev.dfd = -1;
        }
        s.dfd = opendirof(*t);
        s.drive = p.drive;
        s.root = dir.parts.empty();
        s.hostdir = hostdir;
        s.table = t;
        std::memcpy(s.pat, pat, 11);
        s.attr = attr & 0xFF;
        s.alldirs = (attr & DOSFIND_WALKDIRS) != 0;
        s.nofigures = (attr & DOSFIND_NOFIGURES) != 0;
        s.notimes = (attr & (DOSFIND_NOTIMES | DOSFIND_NOFIGURES)) != 0;
        // The volume label is found in the root when asked for; under DOS 3 a search
        // for the label alone finds nothing else.
        s.labelonly = labelonly;
        if ((s.attr & DOSATTR_LABEL) && s.root) {
            char label[12];
            if (dos_getlabel(p.drive + 1, label) == 0 && label[0]) {
                std::memset(s.labelfcb, ' ', 11);
                std::memcpy(s.labelfcb, label, std::strlen(label));
                s.haslabel = true;
            }
        }
        if (!s.labelonly)
            prefetchattrs(*t, hostdir, s.dfd, p.drive, searched, &s);
        keep(dta, slot, s);
        s.fresh = true;
        r = step(s, dta);
        s.fresh = false;
        if (r)
            s.finish();
        return r;
    });
}

int dos_findnext() {
    init();
    DOSDTA* dta = curdta();
    const uint8_t* r = dta->reserved;
    int slot = r[13] | (r[14] << 8);
    uint32_t serial;
    std::memcpy(&serial, r + 15, 4);
    if (slot >= kSlots || serial == 0)
        return DOSERR_NOMORE;
    Search& s = F().slots[slot];
    if (s.serial != serial || !s.table)
        return DOSERR_NOMORE;
    int e = step(s, dta);
    if (e)
        s.finish();   // the search is over: let its table go
    return e;
}
