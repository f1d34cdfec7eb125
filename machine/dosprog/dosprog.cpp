// The run of a DOS program: the core made ready, the loader, the slices, the end.
#include "machine/dosprog/dosprog.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"
#include "machine/dosprog/dosprog_internal.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

namespace dosp {

namespace {

const size_t kArenaBytes = 0xA0000;
const long long kBreakHeldMs = 300;       // a Ctrl+C the program leaves unread this long breaks
const size_t kMaxCom = 0xFF00;            // 65,280 bytes: a .COM and its PSP in one segment
const size_t kMaxFile = 0xA0000;          // no program image is larger than the arena

uint8_t* g_mapped = nullptr;              // the arena the core maps
dosprog_hostexec g_hostexec = nullptr;
bool g_touched = false;                   // another process may have changed the arena

long long nowms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void service(Cpu* c, int vector, void*) {
    if (vector >= CPU_STUBVEC) {
        servestub(c, vector - CPU_STUBVEC);
        return;
    }
    pcbios_called(c, vector);
    if (vector >= 0x20 && vector <= 0x2F) {
        servedos(c, vector);
        return;
    }
    if (!pcbios_serve(c, vector)) {
        unserved(c, vector);
        cpu_set(c, CPU_AX, 1);
        cpu_setcarry(c, true);
    }
}

uint32_t portin(Cpu* c, unsigned port, int size, void*) { return pcbios_portin(c, port, size); }

void portout(Cpu* c, unsigned port, int size, uint32_t v, void*) { pcbios_portout(c, port, size, v); }

// The program's critical-error handler while a DOS program runs. A program that set
// INT 24h itself has its handler called once the kernel's call is over: the error is
// kept and the call failed cleanly meanwhile (FAIL, or IGNORE where FAIL is not
// offered). Otherwise DOS's question; an ABORT ends the DOS program (not the process
// that runs it) once the call has failed.
int progcrit(int code, int drive, int flags) {
    Crit& k = E().crit;
    if (k.forced >= 0) {
        int a = k.forced;
        k.forced = -1;
        return a == CRIT_FAIL && !(flags & 0x08) ? CRIT_IGNORE : a;
    }
    if (k.armed && E().cpu && !cpu_vectorismine(E().cpu, 0x24)) {
        int first = (flags & 0x08) ? CRIT_FAIL : CRIT_IGNORE;
        if (!k.pending) {
            k.pending = true;
            k.code = code;
            k.drive = drive;
            k.flags = flags;
            k.first = first;
        }
        return first;
    }
    int a = dos_critquestion(code, drive, flags);
    if (a == CRIT_ABORT) {
        E().abortreq = true;
        return (flags & 0x08) ? CRIT_FAIL : CRIT_IGNORE;
    }
    return a;
}

std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 32);
    return s;
}

bool endswith(const std::string& s, const char* ext) {
    size_t n = std::strlen(ext);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

// The block at seg (data segment): its MCB's owner and name.
void setowner(unsigned seg, unsigned owner, const std::string& name) {
    uint8_t* m = dos_segptr(seg - 1);
    m[1] = static_cast<uint8_t>(owner);
    m[2] = static_cast<uint8_t>(owner >> 8);
    std::memset(m + 8, 0, 8);
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        m[8 + i] = static_cast<uint8_t>(name[i]);
}

// Vectors that point into the blocks of a program that is ending (a handler it did not
// take back before a fault or a careless end) point at the machine's entries again,
// so the next program's call does not run what is left in freed memory.
void dropvectors(unsigned psp) {
    Cpu* c = E().cpu;
    uint32_t lo[64], hi[64];
    int n = 0;
    unsigned s = dos_firstmcb();
    for (int guard = 0; guard < 0x10000 && n < 64; ++guard) {
        uint8_t* m = dos_segptr(s);
        if (!m || (m[0] != 'M' && m[0] != 'Z'))
            break;
        unsigned size = m[3] | (m[4] << 8);
        if (static_cast<unsigned>(m[1] | (m[2] << 8)) == psp) {
            lo[n] = (s + 1) * 16u;
            hi[n++] = (s + 1 + size) * 16u;
        }
        if (m[0] == 'Z')
            break;
        s += 1 + size;
    }
    for (unsigned v = 0; v < 256; ++v) {
        uint32_t at = cpu_linear(cpu_rw(c, 4 * v + 2), cpu_rw(c, 4 * v));
        for (int i = 0; i < n; ++i)
            if (at >= lo[i] && at < hi[i]) {
                cpu_ww(c, 4 * v, static_cast<uint16_t>(CPU_ENTRY + 4 * v));
                cpu_ww(c, 4 * v + 2, CPU_BIOSSEG);
                break;
            }
    }
}

// The chain of memory blocks as it stands (each header's segment and 16 bytes), and
// put back: a program may write over the headers (the arena is its memory), and the
// session must go on with a whole chain after it.
struct ChainCopy {
    unsigned seg[256];
    uint8_t head[256][16];
    int n = 0;
};

void savechain(ChainCopy* k) {
    k->n = 0;
    unsigned s = dos_firstmcb();
    while (k->n < 256) {
        uint8_t* m = dos_segptr(s);
        if (!m || (m[0] != 'M' && m[0] != 'Z'))
            break;
        k->seg[k->n] = s;
        std::memcpy(k->head[k->n++], m, 16);
        if (m[0] == 'Z')
            break;
        s += 1 + (m[3] | (m[4] << 8));
    }
}

void putchain(const ChainCopy& k) {
    for (int i = 0; i < k.n; ++i)
        std::memcpy(dos_segptr(k.seg[i]), k.head[i], 16);
}

void freeowned(unsigned psp) {
    unsigned s = dos_firstmcb();
    for (int guard = 0; guard < 0x10000; ++guard) {
        uint8_t* m = dos_segptr(s);
        if (!m || (m[0] != 'M' && m[0] != 'Z'))
            return;
        if (static_cast<unsigned>(m[1] | (m[2] << 8)) == psp)
            m[1] = m[2] = 0;
        if (m[0] == 'Z')
            return;
        s += 1 + (m[3] | (m[4] << 8));
    }
}

// The base name of a DOS path without its extension, for the memory block's name.
std::string basename8(const char* dospath) {
    std::string p = dospath;
    size_t b = p.find_last_of("\\:/");
    std::string n = b == std::string::npos ? p : p.substr(b + 1);
    size_t dot = n.find('.');
    if (dot != std::string::npos)
        n.resize(dot);
    return upper(n);
}

void writedata(Cpu* c) {
    // The list of lists: the first memory block's segment just before it; the rest
    // (device chains, tables) empty.
    uint32_t d = cpu_linear(kDataSeg, 0);
    cpu_ww(c, d + kLol - 2, static_cast<uint16_t>(dos_firstmcb()));
    for (unsigned i = 0; i < 0x40; i += 2)
        cpu_ww(c, d + kLol + i, 0xFFFF);
    cpu_ww(c, d + kLol + 0x10, 512);      // the largest sector
    cpu_wb(c, d + kLol + 0x20, 26);       // drives (LASTDRIVE=Z)
    cpu_wb(c, d + 0x100, 0);              // InDOS
    // The block device a critical error names (BP:SI): the drives, one unit each.
    uint32_t dev = d + kDevHeader;
    cpu_ww(c, dev, 0xFFFF);               // the last in the chain
    cpu_ww(c, dev + 2, 0xFFFF);
    cpu_ww(c, dev + 4, 0x0000);           // a block device
    cpu_ww(c, dev + 6, 0);
    cpu_ww(c, dev + 8, 0);
    cpu_wb(c, dev + 10, 26);
    for (unsigned i = 11; i < 18; ++i)
        cpu_wb(c, dev + i, 0);
    cpu_ww(c, d + 0x110, 0);              // the double-byte table: none
    cpu_wb(c, d + kMediaByte, 0xF8);      // a fixed disk
    // Code page 437: the upper case of 80h-FFh (for characters and for file names).
    static const uint8_t kUpper[0x80] = {
        0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,
        0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B,
        0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
    };
    cpu_ww(c, d + kUpperTable, 0x80);
    for (unsigned i = 0; i < 0x80; ++i)
        cpu_wb(c, d + kUpperTable + 2 + i, i < 0x26 ? kUpper[i] : static_cast<uint8_t>(0x80 + i));
    // The characters that end a file name: the range a name may use, the range left out
    // (control characters and the space), then the terminators.
    static const char kTerm[] = ".\"/\\[]:|<>+=;,";
    const unsigned nterm = sizeof kTerm - 1;
    uint8_t term[10 + sizeof kTerm] = {0, 0, 1, 0x00, 0xFF, 0, 0x00, 0x20, 2,
                                       static_cast<uint8_t>(nterm)};
    std::memcpy(term + 10, kTerm, nterm);
    term[0] = static_cast<uint8_t>(8 + nterm);
    cpu_write(c, d + kTermTable, term, 10 + nterm);
    // The order of sorting: letters without regard to case, accented ones with their
    // plain letter.
    static const char kBase[] = "CUEAAAACEEEIIIAAEAAOOOUUYOU";   // 80h-9Ah
    static const char kBaseA0[] = "AIOUNN";                         // A0h-A5h
    cpu_ww(c, d + kCollate, 256);
    for (unsigned ch = 0; ch < 256; ++ch) {
        uint8_t v = static_cast<uint8_t>(ch);
        if (ch >= 'a' && ch <= 'z')
            v = static_cast<uint8_t>(ch - 32);
        else if (ch >= 0x80 && ch <= 0x9A)
            v = static_cast<uint8_t>(kBase[ch - 0x80]);
        else if (ch >= 0xA0 && ch <= 0xA5)
            v = static_cast<uint8_t>(kBaseA0[ch - 0xA0]);
        cpu_wb(c, d + kCollate + 2 + ch, v);
    }
}

}  // namespace

Engine& E() {
    static Engine* e = new Engine;
    return *e;
}

Proc& cur() { return E().procs[E().depth > 0 ? E().depth - 1 : 0]; }

std::string readstr(Cpu* c, unsigned seg, unsigned off, size_t n) {
    std::string s;
    uint32_t a = cpu_linear(seg, off);
    for (size_t i = 0; i + 1 < n; ++i) {
        uint8_t ch = cpu_rb(c, a + static_cast<uint32_t>(i));
        if (!ch)
            break;
        s.push_back(static_cast<char>(ch));
    }
    return s;
}

void getregs(Cpu* c, uint16_t* r) {
    for (int i = 0; i < CPU_NREGS; ++i)
        r[i] = cpu_get(c, i);
}

void setregs(Cpu* c, const uint16_t* r) {
    for (int i = 0; i < CPU_NREGS; ++i)
        cpu_set(c, i, r[i]);
}

void unserved(Cpu* c, int vector) {
    const char* path = mach_setting("DOSLOG");
    if (!path || !*path)
        return;
    static std::set<unsigned>* seen = new std::set<unsigned>;
    unsigned ax = cpu_get(c, CPU_AX);
    unsigned key = (static_cast<unsigned>(vector) << 16) | (vector == 0x21 ? (ax & 0xFF00) : ax);
    if (!seen->insert(key).second)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    char line[200];
    int n = std::snprintf(line, sizeof line, "INT %02Xh AX=%04Xh not served (%s at %04X:%04X)\n",
                          vector, ax, cur().name.c_str(), cpu_get(c, CPU_CS), cpu_get(c, CPU_IP));
    ssize_t w = ::write(fd, line, static_cast<size_t>(n));
    (void)w;
    ::close(fd);
}

// ---------------------------------------------------------------------------
// The job file table.
namespace {
uint32_t jftat(uint16_t psp, unsigned* size) {
    uint32_t p = cpu_linear(psp, 0);
    Cpu* c = E().cpu;
    *size = cpu_rw(c, p + 0x32);
    return cpu_linear(cpu_rw(c, p + 0x36), cpu_rw(c, p + 0x34));
}
}  // namespace

int khandle(int h) {
    unsigned size;
    uint32_t t = jftat(cur().psp, &size);
    if (h < 0 || static_cast<unsigned>(h) >= size)
        return -1;
    uint8_t b = cpu_rb(E().cpu, t + static_cast<uint32_t>(h));
    return b == 0xFF ? -1 : b;
}

void addref(int kh) {
    if (kh >= 5 && kh < 256)
        ++E().refs[kh];
}

int newhandle(int kh) {
    unsigned size;
    uint32_t t = jftat(cur().psp, &size);
    for (unsigned h = 0; h < size; ++h)
        if (cpu_rb(E().cpu, t + h) == 0xFF) {
            cpu_wb(E().cpu, t + h, static_cast<uint8_t>(kh));
            addref(kh);
            return static_cast<int>(h);
        }
    return -1;
}

void closehandle(int h) {
    int kh = khandle(h);
    if (kh < 0)
        return;
    unsigned size;
    uint32_t t = jftat(cur().psp, &size);
    cpu_wb(E().cpu, t + static_cast<uint32_t>(h), 0xFF);
    if (kh >= 5 && kh < 256 && --E().refs[kh] <= 0) {
        E().refs[kh] = 0;
        dos_close(kh);
    }
}

// ---------------------------------------------------------------------------
// The loader.
int load(const char* dospath, const std::string& host, uint32_t envsrc, const char* hostenv,
         const uint8_t* tail, const uint8_t* fcb1, const uint8_t* fcb2, int mode, uint16_t ovseg,
         uint16_t reloc, Entry* entry) {
    Engine& e = E();
    Cpu* c = e.cpu;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? DOSERR_NOFILE : DOSERR_ACCESS;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DOSERR_ACCESS;
    }
    std::vector<uint8_t> file;
    size_t want = static_cast<size_t>(st.st_size) < kMaxFile + 0x200 ? static_cast<size_t>(st.st_size)
                                                                      : kMaxFile + 0x200;
    file.resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t r = ::read(fd, file.data() + got, want - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    file.resize(got);
    bool exe = got >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    auto w16 = [&](size_t o) -> unsigned { return file[o] | (file[o + 1] << 8); };

    // The .EXE header, checked against the file: the image, the relocations.
    size_t imgoff = 0, imgsize = got;
    unsigned minalloc = 0, maxalloc = 0xFFFF, nrel = 0, reltab = 0;
    if (exe) {
        if (got < 0x1C)
            return 11;
        unsigned lastpage = w16(2), pages = w16(4);
        nrel = w16(6);
        unsigned hdr = w16(8);
        minalloc = w16(0x0A);
        maxalloc = w16(0x0C);
        reltab = w16(0x18);
        if (pages == 0 || lastpage > 512)
            return 11;
        size_t total = static_cast<size_t>(pages) * 512 - (lastpage ? 512 - lastpage : 0);
        imgoff = static_cast<size_t>(hdr) * 16;
        if (imgoff > total || total > got + 511 || imgoff < 0x1C)
            return 11;
        if (total > got)
            total = got;   // a last page short of its count, as linkers leave it
        if (imgoff > total)
            return 11;     // the header says it is longer than the file
        imgsize = total - imgoff;
        if (static_cast<size_t>(reltab) + static_cast<size_t>(nrel) * 4 > imgoff)
            return 11;
        for (unsigned i = 0; i < nrel; ++i) {
            size_t r = reltab + i * 4u;
            size_t at = static_cast<size_t>(w16(r + 2)) * 16 + w16(r);
            if (at + 2 > imgsize)
                return 11;
        }
        if (imgsize > kMaxFile)
            return DOSERR_NOMEM;
    } else if (mode != 3 && got > kMaxCom) {
        return DOSERR_NOMEM;
    }
    const uint8_t* img = file.data() + imgoff;
    unsigned imgparas = static_cast<unsigned>((imgsize + 15) / 16);

    auto relocate = [&](uint16_t base) {
        for (unsigned i = 0; i < nrel; ++i) {
            size_t r = reltab + i * 4u;
            uint32_t at = cpu_linear(base, 0) + w16(r + 2) * 16u + w16(r);
            cpu_ww(c, at, static_cast<uint16_t>(cpu_rw(c, at) + base));
        }
    };

    if (mode == 3) {
        // An overlay: the image at ovseg, relocated by reloc; no prefix, no memory.
        uint32_t at = cpu_linear(ovseg, 0);
        if (at + imgsize > kArenaBytes)
            return DOSERR_NOMEM;
        cpu_write(c, at, img, imgsize);
        if (exe)
            for (unsigned i = 0; i < nrel; ++i) {
                size_t r = reltab + i * 4u;
                uint32_t p = at + w16(r + 2) * 16u + w16(r);
                cpu_ww(c, p, static_cast<uint16_t>(cpu_rw(c, p) + reloc));
            }
        return 0;
    }

    // The environment: the parent's strings, then a count of 1 and the program's path.
    std::vector<uint8_t> env;
    if (hostenv) {
        for (const char* s = hostenv; *s; s += std::strlen(s) + 1)
            env.insert(env.end(), s, s + std::strlen(s) + 1);
    } else if (envsrc) {
        for (uint32_t a = envsrc; env.size() < 0x8000; ++a) {
            uint8_t b = cpu_rb(c, a);
            if (b == 0 && (env.empty() || env.back() == 0))
                break;
            env.push_back(b);
        }
    } else {
        for (int i = 0; const char* s = dos_envstr(i); ++i)
            env.insert(env.end(), s, s + std::strlen(s) + 1);
    }
    if (env.empty())
        env.push_back(0);
    env.push_back(0);
    env.push_back(1);
    env.push_back(0);
    char full[128];
    if (dos_truename(dospath, full) != 0)
        std::snprintf(full, sizeof full, "%s", dospath);
    env.insert(env.end(), full, full + std::strlen(full) + 1);
    if (env.size() > 0x8000)
        return 10;

    unsigned envseg = 0, largest = 0, seg = 0;
    if (dos_allocmem(static_cast<unsigned>((env.size() + 15) / 16), &envseg, &largest))
        return DOSERR_NOMEM;
    // The program's block: all there is for a .COM; for an .EXE its image and its
    // minimum, up to its maximum.
    dos_allocmem(0xFFFF, &seg, &largest);
    unsigned need = exe ? imgparas + 0x10 + minalloc : static_cast<unsigned>((got + 0x100 + 0x10F) / 16);
    if (largest < need || largest < 0x20) {
        dos_freemem(envseg);
        return DOSERR_NOMEM;
    }
    unsigned take = largest;
    if (exe && maxalloc != 0xFFFF && imgparas + 0x10 + maxalloc < take)
        take = imgparas + 0x10 + (maxalloc > minalloc ? maxalloc : minalloc);
    if (dos_allocmem(take, &seg, &largest)) {
        dos_freemem(envseg);
        return DOSERR_NOMEM;
    }
    uint16_t psp = static_cast<uint16_t>(seg);
    std::string name = basename8(dospath);
    setowner(envseg, psp, name);
    setowner(seg, psp, name);
    cpu_write(c, cpu_linear(envseg, 0), env.data(), env.size());

    // The program segment prefix.
    uint8_t p[256] = {};
    uint16_t parentpsp = e.depth > 0 ? cur().psp : static_cast<uint16_t>(dos_pspseg());
    auto put16 = [&](size_t o, unsigned v) {
        p[o] = static_cast<uint8_t>(v);
        p[o + 1] = static_cast<uint8_t>(v >> 8);
    };
    p[0] = 0xCD;
    p[1] = 0x20;
    put16(2, seg + take);
    p[5] = 0x9A;   // the old-style call to DOS: through the entry of 21h
    put16(6, CPU_ENTRY + 4 * 0x21);
    put16(8, CPU_BIOSSEG);
    uint16_t rcs = cpu_get(c, CPU_CS), rip = cpu_get(c, CPU_IP);
    if (e.depth == 0) {
        rcs = CPU_BIOSSEG;
        rip = static_cast<uint16_t>(CPU_ENTRY + 4 * 0x22);
    }
    put16(0x0A, rip);
    put16(0x0C, rcs);
    for (int v = 0x23; v <= 0x24; ++v) {
        put16(0x0E + (v - 0x23) * 4u, cpu_rw(c, 4u * v));
        put16(0x10 + (v - 0x23) * 4u, cpu_rw(c, 4u * v + 2));
    }
    put16(0x16, parentpsp);
    std::memset(p + 0x18, 0xFF, 20);
    if (e.depth == 0) {
        for (int h = 0; h < 5; ++h)
            p[0x18 + h] = static_cast<uint8_t>(h);
    } else {
        for (int h = 0; h < 20; ++h) {
            int kh = khandle(h);
            if (kh >= 0) {
                p[0x18 + h] = static_cast<uint8_t>(kh);
                addref(kh);
            }
        }
    }
    put16(0x2C, envseg);
    put16(0x2E, cpu_get(c, CPU_SP));
    put16(0x30, cpu_get(c, CPU_SS));
    put16(0x32, 20);
    put16(0x34, 0x18);
    put16(0x36, psp);
    put16(0x38, 0xFFFF);
    put16(0x3A, 0xFFFF);
    p[0x40] = static_cast<uint8_t>(dos_version());
    p[0x41] = static_cast<uint8_t>(dos_version() >> 8);
    p[0x50] = 0xCD;
    p[0x51] = 0x21;
    p[0x52] = 0xCB;
    std::memset(p + 0x5C, 0, 0x24);
    std::memset(p + 0x5D, ' ', 11);
    std::memset(p + 0x6D, ' ', 11);
    if (fcb1)
        std::memcpy(p + 0x5C, fcb1, 16);
    if (fcb2)
        std::memcpy(p + 0x6C, fcb2, 16);
    if (tail) {
        size_t n = tail[0] > 126 ? 126 : tail[0];
        p[0x80] = static_cast<uint8_t>(n);
        std::memcpy(p + 0x81, tail + 1, n);
        p[0x81 + n] = '\r';
    } else {
        p[0x81] = '\r';
    }
    cpu_write(c, cpu_linear(psp, 0), p, sizeof p);
    if (e.depth > 0) {   // the parent's stack, as DOS keeps it in the parent's prefix
        cpu_ww(c, cpu_linear(cur().psp, 0x2E), cpu_get(c, CPU_SP));
        cpu_ww(c, cpu_linear(cur().psp, 0x30), cpu_get(c, CPU_SS));
    }

    // The image.
    uint16_t cs, ip, ss, sp;
    if (exe) {
        uint16_t base = static_cast<uint16_t>(psp + 0x10);
        cpu_write(c, cpu_linear(base, 0), img, imgsize);
        relocate(base);
        cs = static_cast<uint16_t>(base + w16(0x16));
        ip = static_cast<uint16_t>(w16(0x14));
        ss = static_cast<uint16_t>(base + w16(0x0E));
        sp = static_cast<uint16_t>(w16(0x10));
    } else {
        cpu_write(c, cpu_linear(psp, 0x100), img, got);
        cs = ss = psp;
        ip = 0x100;
        unsigned bytes = take * 16;
        sp = static_cast<uint16_t>(bytes >= 0x10000 ? 0xFFFE : (bytes - 2) & 0xFFFE);
        cpu_ww(c, cpu_linear(ss, sp), 0);   // a RET ends the program at PSP:0000 (INT 20h)
    }

    if (mode == 1) {
        if (entry)
            *entry = {ss, sp, cs, ip, psp};
        return 0;
    }
    if (e.depth >= kDepth) {
        freeowned(psp);
        return DOSERR_NOMEM;
    }
    Proc& np = e.procs[e.depth];
    getregs(c, np.regs);
    np.psp = psp;
    np.ownpsp = psp;
    np.dta = cpu_linear(psp, 0x80);
    np.name = full;
    ++e.depth;
    dos_setdta(cpu_span(c, np.dta, sizeof(DOSDTA)));
    cpu_newprogram(c);
    for (int r = 0; r < CPU_NREGS; ++r)
        cpu_set(c, r, 0);
    cpu_set(c, CPU_FLAGS, CPU_IF);
    cpu_set(c, CPU_DS, psp);
    cpu_set(c, CPU_ES, psp);
    cpu_set(c, CPU_SS, ss);
    cpu_set(c, CPU_SP, sp);
    cpu_set(c, CPU_CS, cs);
    cpu_set(c, CPU_IP, ip);
    cpu_set(c, CPU_CX, 0x00FF);
    cpu_set(c, CPU_DX, psp);
    cpu_set(c, CPU_SI, ip);
    cpu_set(c, CPU_DI, sp);
    cpu_set(c, CPU_BP, 0x091C);
    return 0;
}

namespace {

// The end of a prefix that a program made current itself (one it loaded with 4B01h, or
// made with 55h, as a debugger does): its handles and memory go, its vectors come
// back, the prefix above it is current again, and the program goes on at the prefix's
// terminate address, on the stack its parent's prefix kept.
void endprefix(unsigned code, int type, unsigned keep) {
    Engine& e = E();
    Cpu* c = e.cpu;
    Proc& p = cur();
    uint16_t psp = p.psp;
    uint32_t pp = cpu_linear(psp, 0);
    if (!keep)
        for (int h = 0; h < 20; ++h)
            closehandle(h);
    for (int v = 0x22; v <= 0x24; ++v) {
        cpu_ww(c, 4u * v, cpu_rw(c, pp + 0x0A + (v - 0x22) * 4u));
        cpu_ww(c, 4u * v + 2, cpu_rw(c, pp + 0x0C + (v - 0x22) * 4u));
    }
    uint16_t parent = cpu_rw(c, pp + 0x16);
    if (keep) {
        unsigned big;
        dos_setblock(psp, keep < 0x10 ? 0x10 : keep, &big);
    } else {
        freeowned(psp);
    }
    e.lastcode = (static_cast<unsigned>(type) << 8) | (code & 0xFF);
    p.psp = parent;
    uint32_t parentp = cpu_linear(parent, 0);
    cpu_set(c, CPU_SS, cpu_rw(c, parentp + 0x30));
    cpu_set(c, CPU_SP, cpu_rw(c, parentp + 0x2E));
    cpu_set(c, CPU_CS, cpu_rw(c, pp + 0x0C));
    cpu_set(c, CPU_IP, cpu_rw(c, pp + 0x0A));
    cpu_setcarry(c, false);
    cpu_stop(c);
}

}  // namespace

void endprogram(unsigned code, int type, unsigned keep) {
    Engine& e = E();
    Cpu* c = e.cpu;
    if (e.depth <= 0)
        return;
    lineinputgone();   // a line it was reading goes with it
    Proc& p = cur();
    if (p.psp != p.ownpsp && p.psp != 0 && type != 1 && type != 2) {
        endprefix(code, type, keep);
        return;
    }
    if (p.psp != p.ownpsp && p.psp != 0) {
        freeowned(p.psp);   // a prefix it made current (a debugged program) goes with it
        p.psp = p.ownpsp;
    }
    uint16_t psp = p.ownpsp;
    uint32_t pp = cpu_linear(psp, 0);
    if (!keep) {
        for (int h = 0; h < 20; ++h)
            closehandle(h);
        for (int kh = 0; kh < 256; ++kh)
            if (e.fcbopen[kh] == psp) {
                e.fcbopen[kh] = 0;
                dos_close(kh);
            }
    }
    // The vectors the program had when it started come back.
    for (int v = 0x22; v <= 0x24; ++v) {
        cpu_ww(c, 4u * v, cpu_rw(c, pp + 0x0A + (v - 0x22) * 4u));
        cpu_ww(c, 4u * v + 2, cpu_rw(c, pp + 0x0C + (v - 0x22) * 4u));
    }
    if (keep) {
        unsigned big;
        dos_setblock(psp, keep < 0x10 ? 0x10 : keep, &big);
    } else {
        dropvectors(psp);
        freeowned(psp);
    }
    e.lastcode = (static_cast<unsigned>(type) << 8) | (code & 0xFF);
    --e.depth;
    if (e.depth == 0) {
        e.ended = true;
        e.endword = e.lastcode;
        cpu_stop(c);
        return;
    }
    // The parent goes on after its EXEC, with the carry clear.
    setregs(c, p.regs);
    cpu_setcarry(c, false);
    if (p.regs[CPU_CS] == CPU_BIOSSEG) {
        uint32_t fl = cpu_linear(p.regs[CPU_SS], p.regs[CPU_SP] + 4u);
        cpu_ww(c, fl, static_cast<uint16_t>(cpu_rw(c, fl) & ~CPU_CF));
    }
    dos_setdta(cpu_span(c, cur().dta, sizeof(DOSDTA)));
    cpu_stop(c);
}

}  // namespace dosp

using namespace dosp;

void dosprog_sethostexec(dosprog_hostexec fn) { g_hostexec = fn; }

void dosprog_arenatouched() { g_touched = true; }

int dosp_hostexec(const char* dospath, const char* env, const uint8_t* tail, unsigned* code) {
    if (!g_hostexec)
        return 11;
    return g_hostexec(dospath, env, tail, code);
}

int dosprog_isdos(const char* dospath, const char* hostpath) {
    int fd = ::open(hostpath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t b[4] = {};
    ssize_t n = ::read(fd, b, sizeof b);
    struct stat st;
    bool reg = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!reg)
        return 0;
    if (n >= 2 && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M')))
        return 1;
    if (n >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F')
        return 0;
    if (n >= 2 && b[0] == '#' && b[1] == '!' && ::access(hostpath, X_OK) == 0)
        return 0;
    // By name: a .COM, or a host file named .exe (an extensionless host file shown as
    // NAME.EXE is a host program or nothing).
    std::string d = dospath ? dospath : "";
    return endswith(d, ".COM") || endswith(hostpath, ".exe");
}

void dosprog_ready() {
    Engine& e = E();
    uint8_t* arena = dos_segptr(0);
    if (e.cpu && g_mapped == arena)
        return;
    if (e.depth > 0)
        return;
    cpu_free(e.cpu);
    e.cpu = cpu_new(arena, kArenaBytes, mach_videoblock());
    g_mapped = arena;
    if (!e.cpu)
        return;
    cpu_setservice(e.cpu, service, nullptr);
    cpu_setports(e.cpu, portin, portout, nullptr);
}

unsigned long dosprog_slices() { return E().slices; }

namespace {
unsigned g_limitms = 0;
}

void dosprog_setlimit(unsigned ms) { g_limitms = ms; }

namespace {

// Ctrl+Break: a Ctrl+C (or the break key's code) first in the key buffer that the
// program has left unread for a while.
bool breakheld() {
    static long long since = 0;
    uint16_t key;
    if (!bios_keyready(&key) || (key != 0x2E03 && key != 0x0000)) {
        since = 0;
        return false;
    }
    long long now = nowms();
    if (!since) {
        since = now;
        return false;
    }
    if (now - since < kBreakHeldMs)
        return false;
    since = 0;
    bios_readkey();
    return true;
}

void faultend(Cpu* c, const char* what, int signo) {
    uint16_t cs, ip;
    cpu_faultat(c, &cs, &ip);
    char line[120];
    std::snprintf(line, sizeof line, "\r\nProgram ended: %s at %04X:%04X\r\n", what, cs, ip);
    dos_conputs(line);
    endprogram(static_cast<unsigned>(signo), 2, 0);
}

}  // namespace

int dosprog_exec(const char* dospath, const char* hostpath, const char* env, const uint8_t* tail,
                 const uint8_t* fcb1, const uint8_t* fcb2, unsigned* code) {
    Engine& e = E();
    if (e.depth > 0)
        return DOSERR_NOMEM;   // a DOS program starts DOS programs through its own EXEC
    dosprog_ready();
    if (!e.cpu)
        return DOSERR_NOMEM;
    Cpu* c = e.cpu;
    if (cpu_rw(c, 4 * 0x21 + 2) != CPU_BIOSSEG && cpu_rw(c, 4 * 0x21 + 2) == 0)
        cpu_resetvectors(c);
    if (g_touched) {
        cpu_flushcode(c);   // a program of another process changed the shared arena
        g_touched = false;
    }
    static ChainCopy before;
    savechain(&before);
    void* shelldta = dos_getdta();
    dos_crithandler shellcrit = dos_getvect24();
    dos_diskreset();
    writedata(c);
    pcbios_begin(c);
    e.ended = false;
    e.abortreq = false;
    e.crit = Crit{};
    e.slices = 0;
    dos_setvect24(progcrit);
    int err = load(dospath, hostpath, 0, env, tail, fcb1, fcb2, 0, 0, 0, nullptr);
    if (err) {
        pcbios_end(c);
        dos_setvect24(shellcrit);
        dos_setdta(shelldta);
        return err;
    }
    long long started = nowms();
    while (!e.ended) {
        if (g_limitms && nowms() - started >= g_limitms) {
            while (e.depth > 0 && !e.ended)
                endprogram(0, 1, 0);
            break;
        }
        unsigned slice = pcbios_slicetime();
        if (g_limitms && slice > g_limitms * 1000u)
            slice = g_limitms * 1000u;   // a limited run is looked at as often as it may last
        int r = cpu_run(c, slice);
        ++e.slices;
        switch (r) {
        case CPU_DIVIDE: faultend(c, "divide error", 8); continue;
        case CPU_INVALID:
            // The library may have written its own complaint on the terminal.
            mach_repaint();
            faultend(c, "invalid instruction", 4);
            continue;
        case CPU_NOWHERE: faultend(c, "jump into nowhere", 11); continue;
        case CPU_HALTED: faultend(c, "halted with interrupts off", 11); continue;
        case CPU_ERROR:
            mach_repaint();
            faultend(c, "machine error", 11);
            continue;
        default: break;
        }
        if (e.ended)
            break;
        pcbios_between(c, r);
        if (breakheld()) {
            if (cpu_vectorismine(c, 0x23)) {
                dos_conputs("^C\r\n");
                endprogram(0, 1, 0);
            } else {
                cpu_interrupt(c, 0x23);
            }
        }
    }
    pcbios_end(c);
    mach_update();
    unsigned seg = 0, big = 0;
    int chain = dos_allocmem(0xFFFF, &seg, &big);
    if (chain == 0)
        dos_freemem(seg);
    else if (chain == DOSERR_ARENA)
        putchain(before);   // the program wrote over the chain: it is as it was before
    dos_diskreset();
    dos_setvect24(shellcrit);
    dos_setdta(shelldta);
    *code = e.endword;
    e.lastcode = 0;
    return 0;
}
