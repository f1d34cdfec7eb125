// DOS's file control block calls (0Fh-17h, 21h-24h, 27h, 28h) over the kernel's handles:
// the handle of an open FCB is kept in its reserved bytes, its position in its current
// block and record (sequential calls) or its random record.
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/cpu/cpu.h"
#include "machine/dosprog/dosprog_internal.h"
#include "machine/kernel/doskernel.h"

namespace dosp {
namespace {

// The FCB at DS:DX: its linear address past an extended header, and the attribute
// the extended header gives (0 without one).
uint32_t fcbat(Cpu* c, int* attr, bool* extended) {
    uint32_t a = cpu_linear(cpu_get(c, CPU_DS), cpu_get(c, CPU_DX));
    *attr = 0;
    *extended = false;
    if (cpu_rb(c, a) == 0xFF) {
        *attr = cpu_rb(c, a + 6);
        *extended = true;
        a += 7;
    }
    return a;
}

// "D:NAME.EXT" from the drive byte and the blank-padded name at f + 1.
std::string fcbname(Cpu* c, uint32_t f, uint32_t nameat) {
    std::string s;
    int drive = cpu_rb(c, f);
    if (drive) {
        s += static_cast<char>('A' + drive - 1);
        s += ':';
    }
    for (uint32_t i = 0; i < 8; ++i) {
        char ch = static_cast<char>(cpu_rb(c, nameat + i));
        if (ch == ' ')
            break;
        s += ch;
    }
    std::string ext;
    for (uint32_t i = 8; i < 11; ++i) {
        char ch = static_cast<char>(cpu_rb(c, nameat + i));
        if (ch == ' ')
            break;
        ext += ch;
    }
    if (!ext.empty())
        s += "." + ext;
    return s;
}

const uint16_t kMagic = 0x5646;   // the reserved bytes hold a handle of ours

int fcbhandle(Cpu* c, uint32_t f) {
    if (cpu_rw(c, f + 0x18) != kMagic)
        return -1;
    int kh = cpu_rb(c, f + 0x1A);
    return E().fcbopen[kh] ? kh : -1;
}

unsigned recsize(Cpu* c, uint32_t f) {
    unsigned r = cpu_rw(c, f + 0x0E);
    return r ? r : 128;
}

uint32_t dword(Cpu* c, uint32_t a) { return cpu_rw(c, a) | (static_cast<uint32_t>(cpu_rw(c, a + 2)) << 16); }

void setdword(Cpu* c, uint32_t a, uint32_t v) {
    cpu_ww(c, a, static_cast<uint16_t>(v));
    cpu_ww(c, a + 2, static_cast<uint16_t>(v >> 16));
}

// An open or a create: the FCB filled as DOS fills it.
void opened(Cpu* c, uint32_t f, int kh) {
    long end = 0;
    dos_lseek(kh, 0, DOSSEEK_END, &end);
    unsigned date = 0, time = 0;
    dos_getftime(kh, &date, &time);
    if (cpu_rb(c, f) == 0)
        cpu_wb(c, f, static_cast<uint8_t>(dos_getdrive() + 1));
    cpu_ww(c, f + 0x0C, 0);
    cpu_ww(c, f + 0x0E, 128);
    setdword(c, f + 0x10, static_cast<uint32_t>(end));
    cpu_ww(c, f + 0x14, static_cast<uint16_t>(date));
    cpu_ww(c, f + 0x16, static_cast<uint16_t>(time));
    cpu_ww(c, f + 0x18, kMagic);
    cpu_wb(c, f + 0x1A, static_cast<uint8_t>(kh));
    if (kh >= 0 && kh < 256)
        E().fcbopen[kh] = cur().psp;
    cpu_wb(c, f + 0x20, 0);
    cpu_setlo(c, CPU_AX, 0);
}

// Records between the file and the DTA at a record number: the AL of DOS's answer
// (0 whole, 1 nothing at the end of the file, 2 the DTA would wrap its segment, 3 a
// part, padded with zeros).
int transfer(Cpu* c, uint32_t f, uint32_t record, unsigned count, bool write, unsigned* done) {
    *done = 0;
    int kh = fcbhandle(c, f);
    if (kh < 0)
        return 1;
    unsigned rs = recsize(c, f);
    uint32_t dta = cur().dta;
    if ((dta & 0xF) + static_cast<uint64_t>(rs) * count > 0x10000)
        return 2;
    long pos = 0;
    if (dos_lseek(kh, static_cast<long>(record) * rs, DOSSEEK_SET, &pos))
        return 1;
    std::string buf(static_cast<size_t>(rs) * count, '\0');
    unsigned n = 0;
    if (write) {
        cpu_read(c, dta, buf.data(), buf.size());
        if (dos_write(kh, buf.data(), static_cast<unsigned>(buf.size()), &n))
            return 1;
        long end = 0;
        dos_lseek(kh, 0, DOSSEEK_END, &end);
        if (static_cast<uint32_t>(end) > dword(c, f + 0x10))
            setdword(c, f + 0x10, static_cast<uint32_t>(end));
        *done = n / rs;
        return n < buf.size() ? 1 : 0;
    }
    if (dos_read(kh, buf.data(), static_cast<unsigned>(buf.size()), &n))
        return 1;
    if (n == 0)
        return 1;
    cpu_write(c, dta, buf.data(), buf.size());   // the rest of the last record is zeros
    *done = (n + rs - 1) / rs;
    return n < buf.size() ? 3 : 0;
}

uint32_t seqrecord(Cpu* c, uint32_t f) { return cpu_rw(c, f + 0x0C) * 128u + cpu_rb(c, f + 0x20); }

void setseq(Cpu* c, uint32_t f, uint32_t record) {
    cpu_ww(c, f + 0x0C, static_cast<uint16_t>(record / 128));
    cpu_wb(c, f + 0x20, static_cast<uint8_t>(record % 128));
}

// Find first and next: the kernel searches in a DTA of its own; the program's DTA gets
// the entry as an FCB (after an extended header when it asked with one).
DOSDTA g_search;

void found(Cpu* c, uint32_t f, bool extended, int attr) {
    uint32_t out = cur().dta;
    if (extended) {
        cpu_wb(c, out, 0xFF);
        for (uint32_t i = 1; i < 6; ++i)
            cpu_wb(c, out + i, 0);
        cpu_wb(c, out + 6, static_cast<uint8_t>(attr));
        out += 7;
    }
    int drive = cpu_rb(c, f);
    cpu_wb(c, out, static_cast<uint8_t>(drive ? drive : dos_getdrive() + 1));
    char name[11];
    std::memset(name, ' ', sizeof name);
    const char* n = g_search.name;
    const char* dot = std::strchr(n, '.');
    size_t base = dot ? static_cast<size_t>(dot - n) : std::strlen(n);
    std::memcpy(name, n, base < 8 ? base : 8);
    if (dot) {
        size_t e = std::strlen(dot + 1);
        std::memcpy(name + 8, dot + 1, e < 3 ? e : 3);
    }
    if (n[0] == '.')   // "." and ".." keep their dots
        std::memcpy(name, n, std::strlen(n) < 8 ? std::strlen(n) : 8);
    cpu_write(c, out + 1, name, sizeof name);
    // The drive byte, then the 32 bytes of a directory entry.
    cpu_wb(c, out + 0x0C, g_search.attr);
    for (uint32_t i = 0x0D; i < 0x17; ++i)
        cpu_wb(c, out + i, 0);
    cpu_ww(c, out + 0x17, g_search.time);
    cpu_ww(c, out + 0x19, g_search.date);
    cpu_ww(c, out + 0x1B, 0);
    setdword(c, out + 0x1D, g_search.size);
}

int search(bool first, const std::string& pattern, int attr) {
    void* mine = dos_getdta();
    dos_setdta(&g_search);
    int err = first ? dos_findfirst(pattern.c_str(), attr) : dos_findnext();
    dos_setdta(mine);
    return err;
}

}  // namespace

void servefcb(Cpu* c, uint8_t ah) {
    int attr = 0;
    bool ext = false;
    uint32_t f = fcbat(c, &attr, &ext);
    int kh = -1, err = 0;
    unsigned done = 0;
    switch (ah) {
    case 0x0F:   // open
        err = dos_open(fcbname(c, f, f + 1).c_str(), DOSOPEN_RDWR, &kh);
        if (err == DOSERR_ACCESS)
            err = dos_open(fcbname(c, f, f + 1).c_str(), DOSOPEN_READ, &kh);
        if (err) {
            cpu_setlo(c, CPU_AX, 0xFF);
            return;
        }
        return opened(c, f, kh);
    case 0x16:   // create
        if (dos_creat(fcbname(c, f, f + 1).c_str(), attr & 0x27, &kh)) {
            cpu_setlo(c, CPU_AX, 0xFF);
            return;
        }
        return opened(c, f, kh);
    case 0x10:   // close
        kh = fcbhandle(c, f);
        if (kh >= 0 && kh < 256 && E().fcbopen[kh]) {
            E().fcbopen[kh] = 0;
            cpu_setlo(c, CPU_AX, dos_close(kh) == 0 ? 0 : 0xFF);
        } else {
            cpu_setlo(c, CPU_AX, 0xFF);
        }
        cpu_ww(c, f + 0x18, 0);
        return;
    case 0x11:
    case 0x12:
        err = search(ah == 0x11, fcbname(c, f, f + 1), ext ? attr : 0);
        if (err) {
            cpu_setlo(c, CPU_AX, 0xFF);
            return;
        }
        found(c, f, ext, attr);
        cpu_setlo(c, CPU_AX, 0);
        return;
    case 0x13: {   // delete every match
        std::string pattern = fcbname(c, f, f + 1);
        std::string dir = pattern.size() > 1 && pattern[1] == ':' ? pattern.substr(0, 2) : "";
        int n = 0;
        for (int e = search(true, pattern, 0); e == 0; e = search(false, pattern, 0))
            if (dos_unlink((dir + g_search.name).c_str()) == 0)
                ++n;
        cpu_setlo(c, CPU_AX, n ? 0 : 0xFF);
        return;
    }
    case 0x14:
    case 0x15: {   // sequential read and write
        uint32_t rec = seqrecord(c, f);
        int r = transfer(c, f, rec, 1, ah == 0x15, &done);
        setseq(c, f, rec + done);
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    case 0x17: {   // rename: the new name at offset 11h
        std::string from = fcbname(c, f, f + 1);
        std::string to = fcbname(c, f, f + 0x11);
        cpu_setlo(c, CPU_AX, dos_rename(from.c_str(), to.c_str()) == 0 ? 0 : 0xFF);
        return;
    }
    case 0x21:
    case 0x22: {   // random read and write: one record at the random record
        uint32_t rec = dword(c, f + 0x21);
        setseq(c, f, rec);
        int r = transfer(c, f, rec, 1, ah == 0x22, &done);
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    case 0x23: {   // the file's size in records, into the random record
        std::string name = fcbname(c, f, f + 1);
        if (dos_open(name.c_str(), DOSOPEN_READ, &kh)) {
            cpu_setlo(c, CPU_AX, 0xFF);
            return;
        }
        long end = 0;
        dos_lseek(kh, 0, DOSSEEK_END, &end);
        dos_close(kh);
        unsigned rs = recsize(c, f);
        setdword(c, f + 0x21, static_cast<uint32_t>((end + rs - 1) / rs));
        cpu_setlo(c, CPU_AX, 0);
        return;
    }
    case 0x24:
        setdword(c, f + 0x21, seqrecord(c, f));
        return;
    case 0x27:
    case 0x28: {   // random block read and write: CX records from the random record
        uint32_t rec = dword(c, f + 0x21);
        unsigned count = cpu_get(c, CPU_CX);
        int r = 0;
        if (ah == 0x28 && count == 0) {   // the file's size set to the record
            kh = fcbhandle(c, f);
            long pos = 0;
            unsigned n = 0;
            if (kh < 0 || dos_lseek(kh, static_cast<long>(rec) * recsize(c, f), DOSSEEK_SET, &pos) ||
                dos_write(kh, "", 0, &n))
                r = 1;
            else
                setdword(c, f + 0x10, static_cast<uint32_t>(pos));
        } else {
            r = transfer(c, f, rec, count, ah == 0x28, &done);
            setdword(c, f + 0x21, rec + done);
            setseq(c, f, rec + done);
        }
        cpu_set(c, CPU_CX, static_cast<uint16_t>(done));
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    default:
        return;
    }
}

}  // namespace dosp
