// The machine's DOS: the 640 KB of conventional memory, with DOS's memory control
// blocks in it (a paragraph before each block: 'M', or 'Z' for the last; the owner's
// segment, 0 when free; the size in paragraphs).
#include "machine/kernel/kernel_internal.h"

#include <cstring>

namespace dosi {
namespace {

const unsigned kTop = 0xA000;       // 640 KB in paragraphs
const unsigned kFirst = 0x0B00;     // below: DOS and the command processor
const unsigned kProgram = 0x1000;   // the program's own block (its PSP and image)

struct Arena {
    alignas(16) uint8_t mem[kTop * 16];
    bool ready = false;
};
Arena& A() {
    static Arena* a = new Arena;
    return *a;
}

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

void setup() {
    Arena& a = A();
    if (a.ready)
        return;
    a.ready = true;
    std::memset(a.mem, 0, sizeof a.mem);
    unsigned psp = kFirst + 1;
    setmcb(kFirst, 'M', psp, kProgram);
    unsigned fr = psp + kProgram;
    setmcb(fr, 'Z', 0, kTop - fr - 1);
}

bool valid(unsigned seg) {
    return seg < kTop && (sig(seg) == 'M' || sig(seg) == 'Z') && seg + 1 + size(seg) <= kTop;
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

uint8_t* dos_segptr(unsigned segment) {
    setup();
    return segment < kTop ? A().mem + static_cast<size_t>(segment) * 16 : nullptr;
}

unsigned dos_ptrseg(const void* p) {
    setup();
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (b < A().mem || b >= A().mem + sizeof A().mem)
        return 0;
    return static_cast<unsigned>((b - A().mem) / 16);
}

unsigned dos_pspseg() { return kFirst + 1; }
