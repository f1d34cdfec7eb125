// The shell's allocator over the run-time heap. Normally a block only records its size
// in the word in front of it; with HEAPCHK set at the first allocation every block also
// gets guard words at both ends and a slot in the address table, and every allocation
// and release first verifies all live blocks.
//
// This is the one place in the shell that calls the C library's malloc and free.
//
// Which blocks are live is kept apart from the blocks, in a hash set of their addresses,
// so that a bad or repeated release is found without reading memory that is no longer
// ours.
//
// Every block starts with a 16-byte prefix so that the caller's bytes keep the alignment
// malloc gives them; the words the layout needs sit at the end of the prefix, just in
// front of the caller's bytes:
//
//   base+0   4 bytes  unused
//   base+12  2 bytes  front guard 12345 (checking only)
//   base+14  2 bytes  size (even size when checking)
//   base+16  size     the caller's bytes
//   then     2 bytes  rear guard 32154 (checking only)
#include "dos/alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/console/console.h"
#include "machine/kernel/dosenv.h"

namespace {

enum : unsigned {
    PREFIX = 16,         // bytes in front of the caller's pointer
    GUARDAT = 12,        // the guarded block (front guard) starts here
    FRONTGUARD = 12345,  // 3039h
    REARGUARD = 32154,   // 7D9Ah
    MAXPLAIN = 65535,    // largest size the size word can hold
    MAXCHECKED = 65528,  // largest size whose guarded block length fits 16 bits
    REPORTBYTES = 20,    // bytes of a damaged block shown by the report
};

struct Slot {
    uint8_t* block;     // the guarded block (its front guard), null when free
    uint16_t total;     // length of the guarded block: even size + 6
    uint16_t number;    // allocation number
};

int checking = 0;
int firstuse = 1;
Slot* table = nullptr;
long nslots = 0;
uint16_t allocs = 0;
int inmalloc = 0, infree = 0, inrealloc = 0;

void putword(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

unsigned getword(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Text for the shell's standard output: the DOS console, with newlines as CR LF.
void conprint(const char* text) {
    char buf[8];
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            dos_conputs("\r\n");
        } else {
            buf[0] = *p;
            buf[1] = 0;
            dos_conputs(buf);
        }
    }
}

void startup() {
    firstuse = 0;
    const char* v = dos_getenv("HEAPCHK");
    if (!v) return;
    checking = 1;
    long n = std::strtol(v, nullptr, 10);
    if (n < 0) n = 0;
    nslots = n;
    table = static_cast<Slot*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(Slot)));
    if (!table) heapfatal("can't allocate address array");
    for (long i = 0; i < n; i++) table[i] = Slot{nullptr, 0, 0};
    conprint("Heap checking enabled.\n\r");
}

// The live blocks' base addresses: open addressing with linear probing, a power-of-two
// table, DEAD marking a removed entry so that later probes go on past it.
constexpr uintptr_t EMPTY = 0, DEAD = 1;
uintptr_t* live = nullptr;
size_t livecap = 0, liveused = 0;  // liveused counts live and dead entries

size_t liveslot(uintptr_t key) {
    uintptr_t h = (key >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29)) & (livecap - 1);
}

// Index of key in the set, or livecap when it is not there.
size_t livefind(uintptr_t key) {
    if (!livecap) return 0;
    for (size_t i = liveslot(key);; i = (i + 1) & (livecap - 1)) {
        if (live[i] == key) return i;
        if (live[i] == EMPTY) return livecap;
    }
}

// Add key; 0 when there is no memory for a larger set.
int liveadd(uintptr_t key) {
    if ((liveused + 1) * 2 > livecap) {
        size_t cap = livecap ? livecap : 64;
        size_t count = 0;
        for (size_t i = 0; i < livecap; i++) count += live[i] > DEAD;
        while ((count + 1) * 4 > cap) cap *= 2;
        uintptr_t* grown = static_cast<uintptr_t*>(std::calloc(cap, sizeof *grown));
        if (!grown) return 0;
        uintptr_t* old = live;
        size_t oldcap = livecap;
        live = grown;
        livecap = cap;
        liveused = 0;
        for (size_t i = 0; i < oldcap; i++)
            if (old[i] > DEAD) {
                size_t j = liveslot(old[i]);
                while (live[j] != EMPTY) j = (j + 1) & (livecap - 1);
                live[j] = old[i];
                liveused++;
            }
        std::free(old);
    }
    size_t i = liveslot(key);
    while (live[i] > DEAD) i = (i + 1) & (livecap - 1);
    if (live[i] == EMPTY) liveused++;
    live[i] = key;
    return 1;
}

// A fresh block from the run-time heap, registered as live; null without memory.
uint8_t* obtain(size_t bytes) {
    uint8_t* base = static_cast<uint8_t*>(std::malloc(bytes));
    if (base && !liveadd(reinterpret_cast<uintptr_t>(base))) {
        std::free(base);
        return nullptr;
    }
    return base;
}

// The base of the live block whose caller's pointer is p; a pointer that is not one of
// ours, or one already released, ends the shell before anything reads through it.
uint8_t* ourblock(void* p) {
    uintptr_t base = reinterpret_cast<uintptr_t>(p) - PREFIX;
    if ((reinterpret_cast<uintptr_t>(p) & (PREFIX - 1)) != 0 || livefind(base) == livecap)
        heapfatal("free - invalid block ptr");
    return reinterpret_cast<uint8_t*>(base);
}

// Release a block whose caller's pointer is p to the run-time heap.
void release(void* p) {
    uint8_t* base = ourblock(p);
    live[livefind(reinterpret_cast<uintptr_t>(base))] = DEAD;
    std::free(base);
}

}  // namespace

[[noreturn]] void heapfatal(const char* msg) {
    char text[300];
    std::snprintf(text, sizeof text, "ERROR: %s\n", msg);
    mach_errout(text);
    mach_exit(1);
}

void heapcheck() {
    if (!checking) return;
    for (long i = 0; i < nslots; i++) {
        const Slot& s = table[i];
        if (!s.block) continue;
        if (getword(s.block) == FRONTGUARD && getword(s.block + s.total - 2) == REARGUARD) continue;
        // The report goes to the console; since the terminal is given back before the
        // last words, they repeat it so that it is not lost with the screen.
        char report[400];
        int n = 0;
        for (unsigned k = 0; k < REPORTBYTES; k++)
            n += std::snprintf(report + n, sizeof report - n, "%d ", static_cast<int8_t>(s.block[k]));
        n += std::snprintf(report + n, sizeof report - n, "\nbad alloc number %u; size = %u; total allocs = %u\n",
                           static_cast<unsigned>(s.number), static_cast<unsigned>(s.total - 4),
                           static_cast<unsigned>(allocs));
        conprint(report);
        std::snprintf(report + n, sizeof report - n, "damaged heap\r\n");
        mach_errout(report);
        mach_exit(1);
    }
}

void* dmalloc(unsigned size) {
    if (inmalloc) heapfatal("recursive call to dmalloc");
    inmalloc = 1;
    if (firstuse) startup();
    if (!checking) {
        uint8_t* base = size <= MAXPLAIN ? obtain(PREFIX + size) : nullptr;
        if (!base) {
            inmalloc = 0;
            return nullptr;
        }
        putword(base + PREFIX - 2, size);
        inmalloc = 0;
        return base + PREFIX;
    }
    heapcheck();
    if (size > MAXCHECKED) {
        inmalloc = 0;
        return nullptr;
    }
    unsigned even = size + (size & 1);
    unsigned total = even + 6;
    // At least the bytes the damage report shows, so that it never reads past the block.
    size_t need = GUARDAT + (total > REPORTBYTES ? total : REPORTBYTES);
    uint8_t* base = obtain(need);
    if (!base) {
        inmalloc = 0;
        return nullptr;
    }
    uint8_t* block = base + GUARDAT;
    putword(block, FRONTGUARD);
    putword(block + 2, even);
    putword(block + 4 + even, REARGUARD);
    long i = 0;
    while (i < nslots && table[i].block) i++;
    if (i >= nslots) heapfatal("too many allocations (dmalloc)");
    allocs++;
    table[i] = Slot{block, static_cast<uint16_t>(total), allocs};
    inmalloc = 0;
    return block + 4;
}

void dfree(void* p) {
    if (infree) heapfatal("recursive call to dmalloc");
    infree = 1;
    if (!p) heapfatal("dfree called with NULL");
    if (checking) {
        heapcheck();
        uint8_t* block = static_cast<uint8_t*>(p) - 4;
        long i = 0;
        while (i < nslots && table[i].block != block) i++;
        if (i >= nslots) heapfatal("dfree called with bad ptr");
        table[i] = Slot{nullptr, 0, 0};
    }
    release(p);
    infree = 0;
}

void* drealloc(void* p, unsigned size) {
    if (inrealloc) heapfatal("recursive call to dmalloc");
    inrealloc = 1;
    if (!p) {
        // Nothing to keep: a plain allocation.
        void* q = dmalloc(size);
        inrealloc = 0;
        return q;
    }
    unsigned old = getword(ourblock(p) + PREFIX - 2);
    if (old >= size) {
        inrealloc = 0;
        return p;  // blocks never shrink
    }
    void* q = dmalloc(size);
    if (q) {
        std::memcpy(q, p, old);
        dfree(p);
    }
    inrealloc = 0;
    return q;
}
