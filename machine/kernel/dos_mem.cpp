// The machine's DOS: the 640 KB of conventional memory, with DOS's memory control
// blocks in it (a paragraph before each block: 'M', or 'Z' for the last; the owner's
// segment, 0 when free; the size in paragraphs).
#include "machine/kernel/kernel_internal.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "machine/kernel/dosenv.h"

namespace dosi {
namespace {

const unsigned kTop = 0xA000;       // 640 KB in paragraphs
const unsigned kFirst = 0x0B00;     // below: DOS and the command processor
const unsigned kProgram = 0x1000;   // the program's own block (its PSP and image)

const size_t kBytes = static_cast<size_t>(kTop) * 16;
const unsigned kSession = 0x0050;   // the machine's own note in DOS's data area

// One arena for every program of a machine session: a shared memory file that the
// session's first program makes and the programs it starts map (DOSARENA).
struct Arena {
    uint8_t* mem = nullptr;
    bool ready = false;
    bool child = false;     // the arena came from the program that started this one
    bool session = false;   // this program was started in a session (even if it could
                            //   not join its arena)
    unsigned psp = kFirst + 1;
    std::string path;       // as the programs this one starts open it
};

// The session's note: the prefix of the last program started, so that its parent can
// give back what it held when it ends.
// Also the line a DOS program is reading from the console, for the session's resident
// handlers (dos_setlineinput).
struct SessionNote {
    char magic[4];
    uint16_t lastchild;
    uint8_t linereading, linerow, linecol;
    char linename[8];
};

void maparena(Arena& a) {
    const char* inh = mach_setting("DOSARENA");
    int fd = -1;
    if (inh && *inh) {
        fd = ::open(inh, O_RDWR | O_CLOEXEC);
        a.child = a.session = fd >= 0;
    }
    if (fd < 0) {
        fd = ::memfd_create("vantor-dos-arena", MFD_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kBytes)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        void* m = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m != MAP_FAILED) {
            a.mem = static_cast<uint8_t*>(m);
            char p[64];
            std::snprintf(p, sizeof p, "/proc/%d/fd/%d", static_cast<int>(::getpid()), fd);
            a.path = p;
            return;   // the descriptor stays open for the programs this one starts
        }
        ::close(fd);
    }
    a.child = false;
    a.mem = new uint8_t[kBytes];
    a.path.clear();
}

Arena& A() {
    static Arena* a = [] {
        Arena* n = new Arena;
        maparena(*n);
        return n;
    }();
    return *a;
}

SessionNote* note() { return reinterpret_cast<SessionNote*>(A().mem + kSession * 16); }

uint8_t* mcb(unsigned seg) { return A().mem + static_cast<size_t>(seg) * 16; }
char sig(unsigned seg) { return static_cast<char>(mcb(seg)[0]); }
unsigned owner(unsigned seg) { return mcb(seg)[1] | (mcb(seg)[2] << 8); }
unsigned size(unsigned seg) { return mcb(seg)[3] | (mcb(seg)[4] << 8); }

void setmcb(unsigned seg, char s, unsigned own, unsigned sz) {
    uint8_t* m = mcb(seg);
    std::memset(m, 0, 16);
    m[0] = static_cast<uint8_t>(s);
    m[1] = static_cast<uint8_t>(own & 0xFF);
    m[2] = static_cast<uint8_t>(own >> 8);
    m[3] = static_cast<uint8_t>(sz & 0xFF);
    m[4] = static_cast<uint8_t>(sz >> 8);
}

bool valid(unsigned seg) {
    return seg < kTop && (sig(seg) == 'M' || sig(seg) == 'Z') && seg + 1 + size(seg) <= kTop;
}

bool coalesce();
void split(unsigned s, unsigned sz);

// A program started in the session takes its block from what its parent left free:
// the first block of the program's size, or the largest there is.
bool takeblock(Arena& a) {
    if (!coalesce())
        return false;
    unsigned best = 0, bestsize = 0;
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (owner(s) == 0 && size(s) > bestsize) {
            best = s;
            bestsize = size(s);
            if (bestsize >= kProgram)
                break;
        }
        if (sig(s) == 'Z')
            break;
    }
    if (bestsize < 0x20)
        return false;
    split(best, bestsize < kProgram ? bestsize : kProgram);
    a.psp = best + 1;
    setmcb(best, sig(best), a.psp, size(best));
    note()->lastchild = static_cast<uint16_t>(a.psp);
    return true;
}

// A program that cannot take its block from the session's arena (none is left, or it
// is damaged) works in memory of its own and leaves the session's alone.
void privatearena(Arena& a) {
    if (!a.child)
        return;
    a.child = false;
    a.mem = new uint8_t[kBytes];
    a.path.clear();
}

void setup() {
    Arena& a = A();
    if (a.ready)
        return;
    a.ready = true;
    if (a.child && std::memcmp(note()->magic, "VMEM", 4) == 0 && takeblock(a))
        return;
    privatearena(a);
    std::memset(a.mem, 0, kBytes);
    std::memcpy(note()->magic, "VMEM", 4);
    unsigned psp = kFirst + 1;
    a.psp = psp;
    setmcb(kFirst, 'M', psp, kProgram);
    unsigned fr = psp + kProgram;
    setmcb(fr, 'Z', 0, kTop - fr - 1);
}

// Walk the chain, merging neighbouring free blocks. False when the chain is broken.
bool coalesce() {
    unsigned s = kFirst;
    for (;;) {
        if (!valid(s))
            return false;
        if (sig(s) == 'Z')
            return true;
        unsigned n = s + 1 + size(s);
        if (!valid(n))
            return false;
        if (owner(s) == 0 && owner(n) == 0) {
            setmcb(s, sig(n), 0, size(s) + 1 + size(n));
            continue;
        }
        s = n;
    }
}

unsigned largest() {
    unsigned best = 0;
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (owner(s) == 0 && size(s) > best)
            best = size(s);
        if (sig(s) == 'Z')
            break;
    }
    return best;
}

// The block whose data starts at seg, or 0.
unsigned find(unsigned seg) {
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (!valid(s))
            return 0;
        if (s + 1 == seg)
            return s;
        if (sig(s) == 'Z' || s + 1 > seg)
            return 0;
    }
}

// Cut block s to sz paragraphs; what is left becomes a free block after it.
void split(unsigned s, unsigned sz) {
    unsigned old = size(s);
    if (sz >= old)
        return;
    char sg = sig(s);
    unsigned own = owner(s);
    if (old - sz >= 1) {
        setmcb(s, 'M', own, sz);
        setmcb(s + 1 + sz, sg, 0, old - sz - 1);
    }
}

}  // namespace

void resetmem() {
    A().ready = false;
    privatearena(A());
}


}  // namespace dosi

using namespace dosi;

int dos_allocmem(unsigned paras, unsigned* segment, unsigned* big) {
    setup();
    if (!coalesce())
        return DOSERR_ARENA;
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (owner(s) == 0 && size(s) >= paras) {
            split(s, paras);
            setmcb(s, sig(s), dos_pspseg(), size(s));
            if (segment)
                *segment = s + 1;
            return 0;
        }
        if (sig(s) == 'Z')
            break;
    }
    if (big)
        *big = largest();
    return DOSERR_NOMEM;
}

int dos_freemem(unsigned segment) {
    setup();
    if (segment == 0 || segment > kTop)
        return DOSERR_BLOCK;
    unsigned s = segment - 1;
    if (!valid(s))
        return DOSERR_BLOCK;
    if (!find(segment))
        return DOSERR_ARENA;
    setmcb(s, sig(s), 0, size(s));
    return 0;
}

int dos_setblock(unsigned segment, unsigned paras, unsigned* big) {
    setup();
    if (segment == 0 || segment > kTop || !valid(segment - 1))
        return DOSERR_BLOCK;
    if (!coalesce())
        return DOSERR_ARENA;
    unsigned s = find(segment);
    if (!s)
        return DOSERR_BLOCK;
    if (paras <= size(s)) {
        split(s, paras);
        coalesce();
        return 0;
    }
    unsigned room = size(s);
    if (sig(s) == 'M') {
        unsigned n = s + 1 + size(s);
        if (owner(n) == 0)
            room += 1 + size(n);
        if (paras <= room) {
            setmcb(s, sig(n), owner(s), room);
            split(s, paras);
            return 0;
        }
    }
    if (big)
        *big = room;
    return DOSERR_NOMEM;
}

namespace {
// The blocks lent (their control blocks' segments and sizes), in arena order.
std::vector<std::pair<unsigned, unsigned>> g_lent;
}  // namespace

void dos_lendmem() {
    setup();
    if (!g_lent.empty() || !coalesce())
        return;
    unsigned me = A().psp;
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (owner(s) == me) {
            g_lent.emplace_back(s, size(s));
            setmcb(s, sig(s), 0, size(s));
        }
        if (sig(s) == 'Z')
            break;
    }
    coalesce();
}

int dos_retakemem() {
    setup();
    std::vector<std::pair<unsigned, unsigned>> lent;
    lent.swap(g_lent);
    if (lent.empty())
        return 1;
    if (!coalesce())
        return 0;
    int all = 1;
    for (const auto& [at, paras] : lent) {
        // The free block that holds [at, at + 1 + paras), cut so that it starts at `at`
        // and is `paras` long.
        unsigned f = kFirst;
        for (;; f = f + 1 + size(f)) {
            if (f <= at && at + 1 + paras <= f + 1 + size(f))
                break;
            if (sig(f) == 'Z' || f > at) {
                f = 0;
                break;
            }
        }
        if (!f || owner(f) != 0) {
            all = 0;
            continue;
        }
        if (f < at) {
            split(f, at - f - 1);
        }
        split(at, paras);
        setmcb(at, sig(at), A().psp, size(at));
    }
    return all;
}

void dos_setlineinput(int row, int col, const char* name) {
    setup();
    SessionNote* n = note();
    n->linereading = name != nullptr;
    n->linerow = static_cast<uint8_t>(row);
    n->linecol = static_cast<uint8_t>(col);
    std::memset(n->linename, 0, sizeof n->linename);
    if (name)
        std::memcpy(n->linename, name, strnlen(name, sizeof n->linename));
}

int dos_getlineinput(int* row, int* col, char* name) {
    setup();
    const SessionNote* n = note();
    if (!n->linereading)
        return 0;
    *row = n->linerow;
    *col = n->linecol;
    std::memcpy(name, n->linename, sizeof n->linename);
    name[sizeof n->linename] = 0;
    return 1;
}

uint8_t* dos_segptr(unsigned segment) {
    setup();
    return segment < kTop ? A().mem + static_cast<size_t>(segment) * 16 : nullptr;
}

unsigned dos_ptrseg(const void* p) {
    setup();
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (b < A().mem || b >= A().mem + kBytes)
        return 0;
    return static_cast<unsigned>((b - A().mem) / 16);
}

unsigned dos_pspseg() {
    setup();
    return A().psp;
}

unsigned dos_firstmcb() {
    setup();
    return kFirst;
}

std::string dos_arenaenv() {
    setup();
    return A().path.empty() ? std::string() : "DOSARENA=" + A().path;
}

int dos_sessionchild() {
    setup();
    return A().session;
}

void dos_startchild() {
    setup();
    note()->lastchild = 0;
}

void dos_endchild(int stayed) {
    setup();
    unsigned psp = note()->lastchild;
    // This program is again the last one started, for its own parent's account.
    note()->lastchild = static_cast<uint16_t>(A().psp);
    if (psp == 0 || psp == A().psp || stayed || !coalesce())
        return;
    // What the program held goes back to DOS, as its end does.
    for (unsigned s = kFirst;; s = s + 1 + size(s)) {
        if (owner(s) == psp)
            setmcb(s, sig(s), 0, size(s));
        if (sig(s) == 'Z')
            break;
    }
    coalesce();
}
