// DOS's interrupts for DOS programs: 20h-2Fh, with 21h over the kernel's services.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"
#include "machine/dosprog/dosprog.h"
#include "machine/dosprog/dosprog_internal.h"
#include "machine/kernel/doskernel.h"

int dosp_hostexec(const char* dospath, const char* env, const uint8_t* tail, unsigned* code);

namespace dosp {
namespace {

uint8_t AH(Cpu* c) { return cpu_hi(c, CPU_AX); }
uint8_t AL(Cpu* c) { return cpu_lo(c, CPU_AX); }
uint8_t DL(Cpu* c) { return cpu_lo(c, CPU_DX); }
uint16_t R(Cpu* c, int r) { return cpu_get(c, r); }

void ok(Cpu* c) { cpu_setcarry(c, false); }

void fail(Cpu* c, int err) {
    E().lasterror = static_cast<unsigned>(err);
    cpu_set(c, CPU_AX, static_cast<uint16_t>(err));
    cpu_setcarry(c, true);
}

// 0, or fail with the error: the usual end of a kernel call.
void result(Cpu* c, int err) {
    if (err)
        fail(c, err);
    else
        ok(c);
}

std::string pathat(Cpu* c, int seg, int off) { return readstr(c, R(c, seg), R(c, off), 128); }

void putstr(Cpu* c, uint32_t at, const char* s, size_t max) {
    size_t n = std::strlen(s);
    if (n + 1 > max)
        n = max - 1;
    cpu_write(c, at, s, n);
    cpu_wb(c, at + static_cast<uint32_t>(n), 0);
}

// Standard input and output through the program's handles 0 and 1.
int stdk(int h) { return khandle(h); }

bool stdinconsole() {
    int kh = stdk(0);
    unsigned info = 0;
    return kh < 0 || (dos_ioctl_getinfo(kh, &info) == 0 && (info & 0x81) == 0x81);
}

void outchar(int ch) {
    int kh = stdk(1);
    char b = static_cast<char>(ch);
    unsigned done;
    if (kh < 0)
        dos_conout(ch);
    else
        dos_write(kh, &b, 1, &done);
}

// A character from standard input: the keyboard (-1 when wait is false and none is
// there), or the redirected file (26, end of file, at its end).
int inchar(bool wait) {
    if (stdinconsole()) {
        uint16_t key;
        if (!wait && !bios_keyready(&key))
            return -1;
        return bios_readkey() & 0xFF;
    }
    char b;
    unsigned done = 0;
    if (dos_read(stdk(0), &b, 1, &done) || done == 0)
        return 26;
    return static_cast<uint8_t>(b);
}

// Ctrl+C met in console input: the program's handler, else the program ends.
bool ctrlc(Cpu* c, int ch) {
    if (ch != 3)
        return false;
    dos_conputs("^C\r\n");
    if (cpu_vectorismine(c, 0x23)) {
        endprogram(0, 1, 0);
        return true;
    }
    // The program's own handler: called as DOS calls it; when it returns, the program
    // goes on after its call (which read nothing).
    cpu_interrupt(c, 0x23);
    return true;
}

// Console input while the program has its own INT 09h handler: each key reaches the
// buffer through that handler, which runs between slices, so a line is read a key at a
// time, the call made again after the handler has had each key (pcbios_keyviahandler);
// what the line holds so far is kept meanwhile, for the call on the same buffer.
struct LineSoFar {
    bool active = false;
    int fn = 0;
    uint32_t at = 0;
    uint16_t psp = 0;
    std::string line;
};
LineSoFar g_sofar;

// The session's resident handlers (the guide) are told where the program's line
// began and whose it is, so that they capture the line as from the DOS prompt.
void notelineinput() {
    int row = 0, col = 0;
    bios_getcursor(&row, &col, nullptr, nullptr);
    char name[9] = {};
    if (const uint8_t* m = dos_segptr(cur().psp - 1u))
        std::memcpy(name, m + 8, 8);
    dos_setlineinput(row, col, name);
}

// The line so far of the call fn on the buffer at `at` (empty for a new call).
std::string& linesofar(int fn, uint32_t at) {
    LineSoFar& l = g_sofar;
    if (!l.active || l.fn != fn || l.at != at || l.psp != cur().psp) {
        l.active = true;
        l.fn = fn;
        l.at = at;
        l.psp = cur().psp;
        l.line.clear();
        if (stdinconsole())
            notelineinput();
    }
    return l.line;
}

void linedone() {
    g_sofar.active = false;
    g_sofar.line.clear();
    dos_setlineinput(0, 0, nullptr);
}

// A cooked line read through the program's handler and not yet given (3Fh on CON).
std::string g_conrest;

// The next key of a line: -1 when the call is to be made again (the key goes through
// the program's handler first).
int linechar(Cpu* c) {
    if (stdinconsole() && pcbios_keyviahandler(c, 1) == PCKEY_AGAIN)
        return -1;
    return inchar(true);
}

// 0Ah: buffered line input into DS:DX (size, count, characters, CR).
void lineinput(Cpu* c) {
    uint32_t buf = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
    unsigned max = cpu_rb(c, buf);
    if (max == 0)
        return;
    std::string& line = linesofar(0x0A, buf);
    for (;;) {
        int ch = linechar(c);
        if (ch < 0)
            return;
        if (ch == 3)
            linedone();
        if (ctrlc(c, ch))
            return;
        if (ch == '\r')
            break;
        if (ch == '\n' && !stdinconsole())
            continue;
        if (ch == 8) {
            if (!line.empty()) {
                line.pop_back();
                dos_conputs("\b \b");
            }
            continue;
        }
        if (ch == 26 && !stdinconsole())
            break;
        if (line.size() + 1 >= max) {
            mach_tone(800, 50);
            continue;
        }
        line.push_back(static_cast<char>(ch));
        outchar(ch);
    }
    outchar('\r');
    cpu_wb(c, buf + 1, static_cast<uint8_t>(line.size()));
    cpu_write(c, buf + 2, line.data(), line.size());
    cpu_wb(c, buf + 2 + static_cast<uint32_t>(line.size()), '\r');
    linedone();
}

// 3Fh from console input while the program has its own INT 09h handler: DOS's cooked
// line (edited with backspace, echoed, ended by CR LF) read a key at a time as for 0Ah.
// False when the call is to be made again.
bool conread(Cpu* c, std::string* out) {
    uint32_t at = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
    if (!g_conrest.empty()) {
        out->swap(g_conrest);
        g_conrest.clear();
        return true;
    }
    std::string& line = linesofar(0x3F, at);
    for (;;) {
        int ch = linechar(c);
        if (ch < 0)
            return false;
        if (ch == 3) {
            linedone();
            cpu_set(c, CPU_AX, 0);   // the call read nothing
            ok(c);
            ctrlc(c, ch);
            return false;
        }
        if (dos_cookedkey(&line, ch))
            break;
    }
    out->swap(line);
    linedone();
    return true;
}

// Reads and writes through a buffer in the program's memory (any span).
void readfile(Cpu* c) {
    int kh = khandle(R(c, CPU_BX));
    if (kh < 0)
        return fail(c, DOSERR_HANDLE);
    unsigned n = R(c, CPU_CX);
    uint32_t at = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
    unsigned done = 0;
    int err;
    unsigned info = 0;
    if (n > 0 && !cpu_vectorismine(c, 0x09) && dos_ioctl_getinfo(kh, &info) == 0 &&
        (info & 0x81) == 0x81) {
        // Console input past the program's own keyboard handler.
        std::string line;
        if (!conread(c, &line))
            return;
        size_t give = line.size() < n ? line.size() : n;
        cpu_write(c, at, line.data(), give);
        g_conrest = line.substr(give);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(give));
        return ok(c);
    }
    bool conline = n > 0 && dos_ioctl_getinfo(kh, &info) == 0 && (info & 0x81) == 0x81;
    if (conline)
        notelineinput();
    if (uint8_t* p = cpu_span(c, at, n)) {
        err = dos_read(kh, p, n, &done);
        cpu_written(c, at, done);
    } else {
        std::string tmp(n, '\0');
        err = dos_read(kh, tmp.data(), n, &done);
        cpu_write(c, at, tmp.data(), done);
    }
    if (conline)
        dos_setlineinput(0, 0, nullptr);
    if (err)
        return fail(c, err);
    cpu_set(c, CPU_AX, static_cast<uint16_t>(done));
    ok(c);
}

void writefile(Cpu* c) {
    int kh = khandle(R(c, CPU_BX));
    if (kh < 0)
        return fail(c, DOSERR_HANDLE);
    unsigned n = R(c, CPU_CX);
    uint32_t at = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
    std::string tmp(n, '\0');
    cpu_read(c, at, tmp.data(), n);
    unsigned done = 0;
    int err = dos_write(kh, tmp.data(), n, &done);
    if (err)
        return fail(c, err);
    cpu_set(c, CPU_AX, static_cast<uint16_t>(done));
    ok(c);
}

// A file opened or made: a handle of the program's for the kernel's.
void givehandle(Cpu* c, int err, int kh) {
    if (err)
        return fail(c, err);
    int h = newhandle(kh);
    if (h < 0) {
        dos_close(kh);
        return fail(c, DOSERR_NOHANDLES);
    }
    cpu_set(c, CPU_AX, static_cast<uint16_t>(h));
    ok(c);
}

void ioctl(Cpu* c) {
    unsigned info = 0;
    int kh;
    switch (AL(c)) {
    case 0x00:
        kh = khandle(R(c, CPU_BX));
        if (kh < 0)
            return fail(c, DOSERR_HANDLE);
        if (int err = dos_ioctl_getinfo(kh, &info))
            return fail(c, err);
        cpu_set(c, CPU_DX, static_cast<uint16_t>(info));
        return ok(c);
    case 0x01:   // set device information: the machine's devices keep theirs
        kh = khandle(R(c, CPU_BX));
        return kh < 0 ? fail(c, DOSERR_HANDLE) : ok(c);
    case 0x06:   // input status: ready unless a file is at its end
    case 0x07: {
        kh = khandle(R(c, CPU_BX));
        if (kh < 0)
            return fail(c, DOSERR_HANDLE);
        dos_ioctl_getinfo(kh, &info);
        bool ready = true;
        if (AL(c) == 0x06 && (info & 0x80) && (info & 0x01)) {
            uint16_t key;
            ready = bios_keyready(&key) != 0;
        } else if (AL(c) == 0x06 && !(info & 0x80)) {
            long pos = 0, end = 0;
            dos_lseek(kh, 0, DOSSEEK_CUR, &pos);
            dos_lseek(kh, 0, DOSSEEK_END, &end);
            dos_lseek(kh, pos, DOSSEEK_SET, &pos);
            ready = pos < end;
        }
        cpu_setlo(c, CPU_AX, ready ? 0xFF : 0x00);
        return ok(c);
    }
    case 0x08: {   // the drive in BL
        int fixed = 0;
        if (int err = dos_ioctl_removable(cpu_lo(c, CPU_BX), &fixed))
            return fail(c, err);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(fixed));
        return ok(c);
    }
    case 0x09: {   // a drive of the host's: not remote
        dos_drive d;
        int drv = cpu_lo(c, CPU_BX) ? cpu_lo(c, CPU_BX) - 1 : dos_getdrive();
        if (dos_driveinfo(drv, &d) || !d.present)
            return fail(c, DOSERR_DRIVE);
        cpu_set(c, CPU_DX, 0);
        return ok(c);
    }
    case 0x0A:
        cpu_set(c, CPU_DX, 0);
        return ok(c);
    case 0x0E:   // one letter per drive
        cpu_setlo(c, CPU_AX, 0);
        return ok(c);
    default:
        unserved(c, 0x21);
        return fail(c, DOSERR_FUNCTION);
    }
}

// 4Bh: load and execute a program, DOS or host.
void execute(Cpu* c) {
    std::string path = pathat(c, CPU_DS, CPU_DX);
    uint32_t pb = cpu_linear(R(c, CPU_ES), R(c, CPU_BX));
    int mode = AL(c);
    std::string host;
    int err = dos_tohost(path.c_str(), &host);
    if (err)
        return fail(c, err);
    if (mode == 3) {
        err = load(path.c_str(), host, 0, nullptr, nullptr, nullptr, nullptr, 3, cpu_rw(c, pb),
                   cpu_rw(c, pb + 2), nullptr);
        return result(c, err);
    }
    if (mode != 0 && mode != 1)
        return fail(c, DOSERR_FUNCTION);
    uint16_t envseg = cpu_rw(c, pb);
    uint32_t envsrc = cpu_linear(envseg ? envseg : cpu_rw(c, cpu_linear(cur().psp, 0x2C)), 0);
    uint32_t tailp = cpu_linear(cpu_rw(c, pb + 4), cpu_rw(c, pb + 2));
    uint32_t f1 = cpu_linear(cpu_rw(c, pb + 8), cpu_rw(c, pb + 6));
    uint32_t f2 = cpu_linear(cpu_rw(c, pb + 12), cpu_rw(c, pb + 10));
    uint8_t tail[129], fcb1[37], fcb2[37];
    cpu_read(c, tailp, tail, sizeof tail);
    cpu_read(c, f1, fcb1, sizeof fcb1);
    cpu_read(c, f2, fcb2, sizeof fcb2);
    if (!dosprog_isdos(path.c_str(), host.c_str())) {
        if (mode != 0)
            return fail(c, 11);
        // A host program: its environment is the block's strings.
        std::string env;
        for (uint32_t a = envsrc; env.size() < 0x8000; ++a) {
            uint8_t b = cpu_rb(c, a);
            if (b == 0 && (env.empty() || env.back() == 0))
                break;
            env.push_back(static_cast<char>(b));
        }
        env.push_back('\0');
        env.push_back('\0');
        unsigned code = 0;
        err = dosp_hostexec(path.c_str(), env.data(), tail, &code);
        if (err)
            return fail(c, err);
        E().lastcode = code;
        return ok(c);
    }
    Entry en{};
    err = load(path.c_str(), host, envsrc, nullptr, tail, fcb1, fcb2, mode, 0, 0, &en);
    if (err)
        return fail(c, err);
    if (mode == 1) {
        cpu_ww(c, pb + 0x0E, en.sp);
        cpu_ww(c, pb + 0x10, en.ss);
        cpu_ww(c, pb + 0x12, en.ip);
        cpu_ww(c, pb + 0x14, en.cs);
        cur().psp = en.psp;   // the loaded program's prefix is the current one, as DOS has it
        return ok(c);
    }
    cpu_stop(c);   // the child runs from its entry in the next slice
}

// 4Eh/4Fh: the search's result is in the DTA the kernel was given.
void findresult(Cpu* c, int err) {
    if (err)
        return fail(c, err == DOSERR_NOFILE ? DOSERR_NOMORE : err);
    cpu_written(c, cur().dta, sizeof(DOSDTA));
    ok(c);
}

void getdate(Cpu* c) {
    int y, m, d, wd;
    dos_getdate(&y, &m, &d, &wd);
    cpu_set(c, CPU_CX, static_cast<uint16_t>(y));
    cpu_set(c, CPU_DX, static_cast<uint16_t>((m << 8) | d));
    cpu_setlo(c, CPU_AX, static_cast<uint8_t>(wd));
}

void gettime(Cpu* c) {
    int h, m, s, hs;
    dos_gettime(&h, &m, &s, &hs);
    cpu_set(c, CPU_CX, static_cast<uint16_t>((h << 8) | m));
    cpu_set(c, CPU_DX, static_cast<uint16_t>((s << 8) | hs));
}

// 38h: the country's conventions (the United States').
void country(Cpu* c) {
    uint8_t b[34] = {};
    b[0] = 0;                 // date format m d y
    b[2] = '$';
    b[7] = ',';
    b[9] = '.';
    b[11] = '-';
    b[13] = ':';
    b[16] = 2;                // digits after the decimal point
    b[17] = 0;                // 12-hour clock
    b[22] = ',';
    cpu_write(c, cpu_linear(R(c, CPU_DS), R(c, CPU_DX)), b, sizeof b);
    cpu_set(c, CPU_BX, 1);
    ok(c);
}

// 5Ch: AL 0 lock, 1 unlock the region CX:DX, SI:DI bytes long: error 33 when another
// holds a part of it.
void locks(Cpu* c) {
    int kh = khandle(R(c, CPU_BX));
    if (kh < 0)
        return fail(c, DOSERR_HANDLE);
    int fd = dos_hostfd(kh);
    if (fd < 0)
        return fail(c, DOSERR_FUNCTION);   // a device: nothing to lock
    if (AL(c) > 1)
        return fail(c, DOSERR_FUNCTION);
    struct flock fl = {};
    fl.l_type = static_cast<short>(AL(c) == 0 ? F_WRLCK : F_UNLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>((static_cast<uint32_t>(R(c, CPU_CX)) << 16) | R(c, CPU_DX));
    fl.l_len = static_cast<off_t>((static_cast<uint32_t>(R(c, CPU_SI)) << 16) | R(c, CPU_DI));
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno == EBADF && AL(c) == 0) {   // a file opened for reading: a shared lock
            fl.l_type = F_RDLCK;
            if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
                return ok(c);
        }
        return fail(c, 33);   // lock violation
    }
    ok(c);
}

// 65h: extended country information (01h), the upper case of a character (20h), a
// string (21h), a NUL-ended string (22h); a code page of 437 with the United States'
// conventions.
void countryx(Cpu* c) {
    uint8_t al = AL(c);
    auto up = [c](uint8_t ch) -> uint8_t {
        if (ch >= 'a' && ch <= 'z')
            return static_cast<uint8_t>(ch - 32);
        return ch >= 0x80 ? cpu_rb(c, cpu_linear(kDataSeg, kUpperTable + 2u + (ch - 0x80u))) : ch;
    };
    if (al == 0x01) {
        uint8_t b[41] = {};
        b[0] = 1;
        b[1] = 38;
        b[3] = 1;                 // the country
        b[5] = 0xB5;              // code page 437
        b[6] = 0x01;
        b[7 + 2] = '$';
        b[7 + 7] = ',';
        b[7 + 9] = '.';
        b[7 + 11] = '-';
        b[7 + 13] = ':';
        b[7 + 16] = 2;
        b[7 + 22] = ',';
        unsigned n = R(c, CPU_CX) < sizeof b ? R(c, CPU_CX) : sizeof b;
        cpu_write(c, cpu_linear(R(c, CPU_ES), R(c, CPU_DI)), b, n);
        cpu_set(c, CPU_CX, static_cast<uint16_t>(n));
        return ok(c);
    }
    if (al == 0x02 || al == 0x04 || al == 0x05 || al == 0x06 || al == 0x07) {
        // A pointer to one of DOS's tables: the upper case of 80h-FFh (of characters,
        // of file names), the characters that end a file name, the order of sorting,
        // the double-byte ranges.
        if (R(c, CPU_CX) < 5)
            return fail(c, DOSERR_FUNCTION);
        uint16_t off = al == 0x05 ? kTermTable : al == 0x06 ? kCollate : al == 0x07 ? 0x110
                                                                                  : kUpperTable;
        uint8_t b[5] = {al, static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8),
                        static_cast<uint8_t>(kDataSeg), static_cast<uint8_t>(kDataSeg >> 8)};
        cpu_write(c, cpu_linear(R(c, CPU_ES), R(c, CPU_DI)), b, sizeof b);
        cpu_set(c, CPU_CX, 5);
        return ok(c);
    }
    if (al == 0x20 || al == 0xA0) {
        cpu_setlo(c, CPU_DX, up(DL(c)));
        return ok(c);
    }
    if (al == 0x23) {   // yes (1), no (0) or neither (2)
        uint8_t ch = up(DL(c));
        cpu_set(c, CPU_AX, ch == 'Y' ? 1 : ch == 'N' ? 0 : 2);
        return ok(c);
    }
    if (al == 0x21 || al == 0x22 || al == 0xA1 || al == 0xA2) {
        bool counted = (al & 0x0F) == 0x01;
        uint32_t a = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
        std::string text;
        for (unsigned i = 0; i < (counted ? R(c, CPU_CX) : 0xFFFFu); ++i) {
            uint8_t ch = cpu_rb(c, a + i);
            if (!counted && ch == 0)
                break;
            text.push_back(static_cast<char>(up(ch)));
        }
        cpu_write(c, a, text.data(), text.size());
        return ok(c);
    }
    unserved(c, 0x21);
    fail(c, DOSERR_FUNCTION);
}

// 59h: the last error with its class (BH), the action suggested (BL) and where it
// happened (CH), as DOS gives them.
void extendederror(Cpu* c) {
    struct Info {
        uint8_t err, cls, action, locus;
    };
    static const Info kInfo[] = {
        {1, 7, 4, 1},    {2, 8, 3, 2},    {3, 8, 3, 2},    {4, 1, 4, 1},    {5, 3, 3, 2},
        {6, 7, 4, 1},    {7, 7, 5, 5},    {8, 1, 4, 5},    {9, 7, 4, 5},    {10, 7, 4, 5},
        {11, 9, 3, 1},   {12, 7, 4, 1},   {13, 9, 4, 1},   {15, 8, 3, 2},   {16, 3, 3, 2},
        {17, 13, 3, 2},  {18, 8, 3, 2},   {19, 11, 7, 2},  {20, 4, 5, 2},   {21, 5, 7, 2},
        {22, 4, 5, 2},   {23, 11, 4, 2},  {24, 4, 5, 2},   {25, 5, 1, 2},   {26, 11, 7, 2},
        {27, 11, 4, 2},  {28, 2, 7, 4},   {29, 5, 4, 1},   {30, 5, 4, 1},   {31, 13, 4, 1},
        {32, 10, 2, 2},  {33, 10, 2, 2},  {34, 11, 7, 2},  {80, 12, 3, 2},  {82, 1, 4, 2},
        {83, 13, 4, 1},
    };
    unsigned err = E().lasterror;
    Info in = {0, 0, 0, 0};
    for (const Info& k : kInfo)
        if (k.err == err)
            in = k;
    if (err && !in.err)
        in = {static_cast<uint8_t>(err), 13, 4, 1};   // unknown
    cpu_set(c, CPU_AX, static_cast<uint16_t>(err));
    cpu_set(c, CPU_BX, static_cast<uint16_t>((in.cls << 8) | in.action));
    cpu_sethi(c, CPU_CX, in.locus);
}

// 1Bh, 1Ch: the drive's allocation: sectors per cluster (AL, FFh for no drive), bytes
// per sector (CX), clusters (DX), and DS:BX the media byte.
void allocinfo(Cpu* c, int drive) {
    unsigned avail = 0, bytes = 0, total = 0;
    unsigned spc = dos_diskfree(drive, &avail, &bytes, &total);
    if (spc == 0xFFFF) {
        cpu_setlo(c, CPU_AX, 0xFF);
        return;
    }
    cpu_setlo(c, CPU_AX, static_cast<uint8_t>(spc));
    cpu_set(c, CPU_CX, static_cast<uint16_t>(bytes));
    cpu_set(c, CPU_DX, static_cast<uint16_t>(total));
    cpu_set(c, CPU_DS, kDataSeg);
    cpu_set(c, CPU_BX, kMediaByte);
}

// 1Fh, 32h: the drive's parameter block, made from its allocation as a FAT drive of its
// size would have it (AL 0 and DS:BX; AL FFh for no drive). DOS 4 widened the count of
// a FAT's sectors to a word, and the fields after it moved.
void paramblock(Cpu* c, int drive) {
    unsigned avail = 0, bytes = 0, total = 0;
    unsigned spc = dos_diskfree(drive, &avail, &bytes, &total);
    if (spc == 0xFFFF || spc == 0 || bytes == 0) {
        cpu_setlo(c, CPU_AX, 0xFF);
        return;
    }
    int d = drive ? drive - 1 : dos_getdrive();
    unsigned shift = 0;
    while ((1u << (shift + 1)) <= spc)
        ++shift;
    unsigned fatsecs = ((total + 2) * 2 + bytes - 1) / bytes;
    unsigned dirsec = 1 + 2 * fatsecs;
    unsigned datasec = dirsec + (512 * 32 + bytes - 1) / bytes;
    uint8_t b[33] = {};
    auto put16 = [&](unsigned o, unsigned v) {
        b[o] = static_cast<uint8_t>(v);
        b[o + 1] = static_cast<uint8_t>(v >> 8);
    };
    b[0] = static_cast<uint8_t>(d);
    b[1] = 0;
    put16(2, bytes);
    b[4] = static_cast<uint8_t>(spc - 1);
    b[5] = static_cast<uint8_t>(shift);
    put16(6, 1);          // the reserved sector
    b[8] = 2;             // FATs
    put16(9, 512);        // root entries
    put16(0x0B, datasec > 0xFFFF ? 0xFFFF : datasec);
    put16(0x0D, total + 1 > 0xFFFF ? 0xFFFF : total + 1);
    unsigned at = 0x0F;
    if ((dos_version() & 0xFF) >= 4) {
        put16(at, fatsecs > 0xFFFF ? 0xFFFF : fatsecs);
        at += 2;
    } else {
        b[at++] = static_cast<uint8_t>(fatsecs > 0xFF ? 0xFF : fatsecs);
    }
    put16(at, dirsec > 0xFFFF ? 0xFFFF : dirsec);
    put16(at + 2, kDevHeader);
    put16(at + 4, kDataSeg);
    b[at + 6] = 0xF8;     // the media byte
    b[at + 7] = 0;        // it has been read
    put16(at + 8, 0xFFFF);   // the last block
    put16(at + 10, 0xFFFF);
    put16(at + 12, 2);       // where a search for a free cluster begins
    put16(at + 14, avail);
    cpu_write(c, cpu_linear(kDataSeg, kParamBlock), b, sizeof b);
    cpu_setlo(c, CPU_AX, 0);
    cpu_set(c, CPU_DS, kDataSeg);
    cpu_set(c, CPU_BX, kParamBlock);
}

void serve21main(Cpu* c) {
    Engine& e = E();
    uint8_t ah = AH(c);
    int err = 0, kh = 0;
    unsigned u1 = 0, u2 = 0, u3 = 0;
    long pos = 0;
    std::string s, t;
    switch (ah) {
    case 0x00:
        endprogram(0, 0, 0);
        return;
    case 0x01: {
        if (stdinconsole() && pcbios_keyviahandler(c, 1) == PCKEY_AGAIN)
            return;   // the key goes through the program's INT 09h handler first
        int ch = inchar(true);
        if (ctrlc(c, ch))
            return;
        outchar(ch);
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(ch));
        return;
    }
    case 0x02:
        outchar(DL(c));
        cpu_setlo(c, CPU_AX, DL(c));
        return;
    case 0x03:   // auxiliary input: nothing there
        cpu_setlo(c, CPU_AX, 26);
        return;
    case 0x04:
    case 0x05:
        return;
    case 0x06:
        if (DL(c) == 0xFF) {
            int via = stdinconsole() ? pcbios_keyviahandler(c, 0) : PCKEY_READ;
            if (via == PCKEY_AGAIN)
                return;
            int ch = via == PCKEY_NONE ? -1 : inchar(false);
            pcbios_keypolled(ch >= 0);
            cpu_setzero(c, ch < 0);
            cpu_setlo(c, CPU_AX, ch < 0 ? 0 : static_cast<uint8_t>(ch));
        } else {
            outchar(DL(c));
            cpu_setlo(c, CPU_AX, DL(c));
        }
        return;
    case 0x07:
    case 0x08: {
        if (stdinconsole() && pcbios_keyviahandler(c, 1) == PCKEY_AGAIN)
            return;
        int ch = inchar(true);
        if (ah == 0x08 && ctrlc(c, ch))
            return;
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(ch));
        return;
    }
    case 0x09: {
        uint32_t a = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
        std::string out;
        for (unsigned i = 0; i < 0x10000; ++i) {
            uint8_t ch = cpu_rb(c, a + i);
            if (ch == '$')
                break;
            out.push_back(static_cast<char>(ch));
        }
        kh = stdk(1);
        unsigned done;
        if (kh < 0)
            dos_conwrite(out.data(), out.size());
        else
            dos_write(kh, out.data(), static_cast<unsigned>(out.size()), &done);
        cpu_setlo(c, CPU_AX, '$');
        return;
    }
    case 0x0A:
        lineinput(c);
        return;
    case 0x0B: {
        uint16_t key;
        int via = stdinconsole() ? pcbios_keyviahandler(c, 0) : PCKEY_READ;
        if (via == PCKEY_AGAIN)
            return;
        bool ready = via == PCKEY_NONE ? false : stdinconsole() ? bios_keyready(&key) != 0 : true;
        pcbios_keypolled(ready);
        cpu_setlo(c, CPU_AX, ready ? 0xFF : 0x00);
        return;
    }
    case 0x0C: {
        uint16_t key;
        if (stdinconsole())
            while (bios_keyready(&key))
                bios_readkey();
        uint8_t fn = AL(c);
        if (fn == 0x01 || fn == 0x06 || fn == 0x07 || fn == 0x08 || fn == 0x0A) {
            cpu_sethi(c, CPU_AX, fn);
            serve21main(c);
        }
        return;
    }
    case 0x0D:
        dos_diskreset();
        return;
    case 0x0E:
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(dos_setdrive(DL(c))));
        return;
    case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
    case 0x16: case 0x17: case 0x21: case 0x22: case 0x23: case 0x24: case 0x27: case 0x28:
        servefcb(c, ah);
        return;
    case 0x18: case 0x1D: case 0x1E: case 0x20:   // CP/M's, empty in DOS
        cpu_setlo(c, CPU_AX, 0);
        return;
    case 0x19:
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(dos_getdrive()));
        return;
    case 0x1B:
        return allocinfo(c, 0);
    case 0x1C:
        return allocinfo(c, DL(c));
    case 0x1F:
        return paramblock(c, 0);
    case 0x32:
        return paramblock(c, DL(c));
    case 0x1A:
        cur().dta = cpu_linear(R(c, CPU_DS), R(c, CPU_DX));
        dos_setdta(cpu_span(c, cur().dta, sizeof(DOSDTA)));
        return;
    case 0x25:
        cpu_ww(c, 4u * AL(c), R(c, CPU_DX));
        cpu_ww(c, 4u * AL(c) + 2, R(c, CPU_DS));
        return;
    case 0x26: {   // a new prefix at DX: a copy of this one's
        uint8_t p[256];
        cpu_read(c, cpu_linear(cur().psp, 0), p, sizeof p);
        cpu_write(c, cpu_linear(R(c, CPU_DX), 0), p, sizeof p);
        return;
    }
    case 0x29: {
        uint32_t at = cpu_linear(R(c, CPU_DS), R(c, CPU_SI));
        char text[130];
        cpu_read(c, at, text, 129);
        text[129] = 0;
        uint8_t fcb[37];
        uint32_t fat = cpu_linear(R(c, CPU_ES), R(c, CPU_DI));
        cpu_read(c, fat, fcb, sizeof fcb);
        const char* end = text;
        int r = dos_parsefcb(text, AL(c), fcb, &end);
        cpu_write(c, fat, fcb, 12);
        cpu_set(c, CPU_SI, static_cast<uint16_t>(R(c, CPU_SI) + (end - text)));
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    case 0x2A:
        getdate(c);
        return;
    case 0x2B: {
        int r = dos_setdate(R(c, CPU_CX), cpu_hi(c, CPU_DX), DL(c));
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    case 0x2C:
        gettime(c);
        return;
    case 0x2D: {
        int r = dos_settime(cpu_hi(c, CPU_CX), cpu_lo(c, CPU_CX), cpu_hi(c, CPU_DX), DL(c));
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(r));
        return;
    }
    case 0x2E:
        e.verify = AL(c) != 0;
        return;
    case 0x2F:
        cpu_set(c, CPU_ES, static_cast<uint16_t>(cur().dta >> 4));
        cpu_set(c, CPU_BX, static_cast<uint16_t>(cur().dta & 0xF));
        return;
    case 0x30:
        cpu_set(c, CPU_AX, static_cast<uint16_t>(dos_version()));
        cpu_set(c, CPU_BX, 0);
        cpu_set(c, CPU_CX, 0);
        return;
    case 0x31:
        endprogram(AL(c), 3, R(c, CPU_DX));
        return;
    case 0x33:
        switch (AL(c)) {
        case 0x00: cpu_setlo(c, CPU_DX, e.breakcheck ? 1 : 0); return;
        case 0x01: e.breakcheck = DL(c) != 0; return;
        case 0x02: {   // set, and give the old state
            bool old = e.breakcheck;
            e.breakcheck = DL(c) != 0;
            cpu_setlo(c, CPU_DX, old ? 1 : 0);
            return;
        }
        case 0x05: cpu_setlo(c, CPU_DX, 3); return;   // booted from C:
        case 0x06:
            cpu_set(c, CPU_BX, static_cast<uint16_t>(dos_version()));
            cpu_set(c, CPU_DX, 0);
            return;
        default: cpu_setlo(c, CPU_AX, 0xFF); return;
        }
    case 0x34:
        cpu_set(c, CPU_ES, kDataSeg);
        cpu_set(c, CPU_BX, 0x100);
        return;
    case 0x35:
        cpu_set(c, CPU_BX, cpu_rw(c, 4u * AL(c)));
        cpu_set(c, CPU_ES, cpu_rw(c, 4u * AL(c) + 2));
        return;
    case 0x36: {
        unsigned a = dos_diskfree(DL(c), &u1, &u2, &u3);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(a));
        cpu_set(c, CPU_BX, static_cast<uint16_t>(u1));
        cpu_set(c, CPU_CX, static_cast<uint16_t>(u2));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(u3));
        return;
    }
    case 0x37:   // the switch character
        if (AL(c) == 0x00)
            cpu_setlo(c, CPU_DX, '/');
        cpu_setlo(c, CPU_AX, 0);
        return;
    case 0x38: {   // the country (AL, or BX when AL is FFh): get into DS:DX, or set (DX FFFFh)
        unsigned code = AL(c) == 0xFF ? R(c, CPU_BX) : AL(c);
        if (code != 0 && code != 1)
            return fail(c, DOSERR_NOFILE);   // no such country
        if (R(c, CPU_DX) == 0xFFFF)
            return ok(c);
        return country(c);
    }
    case 0x39: return result(c, dos_mkdir(pathat(c, CPU_DS, CPU_DX).c_str()));
    case 0x3A: return result(c, dos_rmdir(pathat(c, CPU_DS, CPU_DX).c_str()));
    case 0x3B: return result(c, dos_chdir(pathat(c, CPU_DS, CPU_DX).c_str()));
    case 0x3C:
        err = dos_creat(pathat(c, CPU_DS, CPU_DX).c_str(), R(c, CPU_CX), &kh);
        return givehandle(c, err, kh);
    case 0x3D:
        err = dos_open(pathat(c, CPU_DS, CPU_DX).c_str(), AL(c), &kh);
        return givehandle(c, err, kh);
    case 0x3E:
        if (khandle(R(c, CPU_BX)) < 0)
            return fail(c, DOSERR_HANDLE);
        closehandle(R(c, CPU_BX));
        return ok(c);
    case 0x3F: return readfile(c);
    case 0x40: return writefile(c);
    case 0x41: return result(c, dos_unlink(pathat(c, CPU_DS, CPU_DX).c_str()));
    case 0x42: {
        kh = khandle(R(c, CPU_BX));
        if (kh < 0)
            return fail(c, DOSERR_HANDLE);
        long off = static_cast<int32_t>((static_cast<uint32_t>(R(c, CPU_CX)) << 16) | R(c, CPU_DX));
        if (AL(c) == 0)
            off = static_cast<long>((static_cast<uint32_t>(R(c, CPU_CX)) << 16) | R(c, CPU_DX));
        if (AL(c) > 2)
            return fail(c, DOSERR_FUNCTION);
        if ((err = dos_lseek(kh, off, AL(c), &pos)))
            return fail(c, err);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(pos));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(pos >> 16));
        return ok(c);
    }
    case 0x43: {
        s = pathat(c, CPU_DS, CPU_DX);
        if (AL(c) == 0) {
            int attr = 0;
            if ((err = dos_getattr(s.c_str(), &attr)))
                return fail(c, err);
            cpu_set(c, CPU_CX, static_cast<uint16_t>(attr));
            cpu_set(c, CPU_AX, static_cast<uint16_t>(attr));
            return ok(c);
        }
        if (AL(c) == 1)
            return result(c, dos_setattr(s.c_str(), R(c, CPU_CX)));
        return fail(c, DOSERR_FUNCTION);
    }
    case 0x44: return ioctl(c);
    case 0x45:
        kh = khandle(R(c, CPU_BX));
        if (kh < 0)
            return fail(c, DOSERR_HANDLE);
        givehandle(c, 0, kh);
        return;
    case 0x46: {
        kh = khandle(R(c, CPU_BX));
        if (kh < 0 || R(c, CPU_CX) >= 20)
            return fail(c, DOSERR_HANDLE);
        closehandle(R(c, CPU_CX));
        uint32_t t = cpu_linear(cpu_rw(c, cpu_linear(cur().psp, 0x36)),
                                cpu_rw(c, cpu_linear(cur().psp, 0x34)));
        cpu_wb(c, t + R(c, CPU_CX), static_cast<uint8_t>(kh));
        addref(kh);
        return ok(c);
    }
    case 0x47: {
        char buf[80] = {};
        if ((err = dos_getcwd(DL(c), buf)))
            return fail(c, err);
        putstr(c, cpu_linear(R(c, CPU_DS), R(c, CPU_SI)), buf, 64);
        cpu_set(c, CPU_AX, 0x0100);
        return ok(c);
    }
    case 0x48: {
        unsigned seg = 0, big = 0;
        if ((err = dos_allocmem(R(c, CPU_BX), &seg, &big))) {
            cpu_set(c, CPU_BX, static_cast<uint16_t>(big));
            return fail(c, err);
        }
        uint8_t* m = dos_segptr(seg - 1);
        m[1] = static_cast<uint8_t>(cur().psp);
        m[2] = static_cast<uint8_t>(cur().psp >> 8);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(seg));
        return ok(c);
    }
    case 0x49: return result(c, dos_freemem(R(c, CPU_ES)));
    case 0x4A: {
        unsigned big = 0;
        if ((err = dos_setblock(R(c, CPU_ES), R(c, CPU_BX), &big))) {
            cpu_set(c, CPU_BX, static_cast<uint16_t>(big));
            return fail(c, err);
        }
        if (R(c, CPU_ES) == cur().psp)   // the prefix's top of memory follows
            cpu_ww(c, cpu_linear(cur().psp, 2), static_cast<uint16_t>(cur().psp + R(c, CPU_BX)));
        return ok(c);
    }
    case 0x4B: return execute(c);
    case 0x4C:
        endprogram(AL(c), 0, 0);
        return;
    case 0x4D:
        cpu_set(c, CPU_AX, static_cast<uint16_t>(e.lastcode));
        e.lastcode = 0;
        return ok(c);
    case 0x4E:
        dos_setdta(cpu_span(c, cur().dta, sizeof(DOSDTA)));
        return findresult(c, dos_findfirst(pathat(c, CPU_DS, CPU_DX).c_str(), R(c, CPU_CX)));
    case 0x4F:
        dos_setdta(cpu_span(c, cur().dta, sizeof(DOSDTA)));
        return findresult(c, dos_findnext());
    case 0x50:
        cur().psp = R(c, CPU_BX);
        return;
    case 0x51:
    case 0x62:
        cpu_set(c, CPU_BX, cur().psp);
        return;
    case 0x52:
        cpu_set(c, CPU_ES, kDataSeg);
        cpu_set(c, CPU_BX, kLol);
        return;
    case 0x54:
        cpu_setlo(c, CPU_AX, e.verify ? 1 : 0);
        return;
    case 0x55: {   // a child's prefix at DX, made from this one's, and current from now on
        uint8_t p[256];
        cpu_read(c, cpu_linear(cur().psp, 0), p, sizeof p);
        uint16_t seg = R(c, CPU_DX);
        p[2] = static_cast<uint8_t>(R(c, CPU_SI));
        p[3] = static_cast<uint8_t>(R(c, CPU_SI) >> 8);
        p[0x16] = static_cast<uint8_t>(cur().psp);
        p[0x17] = static_cast<uint8_t>(cur().psp >> 8);
        p[0x32] = 20;
        p[0x33] = 0;
        p[0x34] = 0x18;
        p[0x35] = 0;
        p[0x36] = static_cast<uint8_t>(seg);
        p[0x37] = static_cast<uint8_t>(seg >> 8);
        for (int h = 0; h < 20; ++h) {
            int kh = khandle(h);
            p[0x18 + h] = kh < 0 ? 0xFF : static_cast<uint8_t>(kh);
            if (kh >= 0)
                addref(kh);
        }
        cpu_write(c, cpu_linear(seg, 0), p, sizeof p);
        cur().psp = seg;
        return;
    }
    case 0x56:
        return result(c, dos_rename(pathat(c, CPU_DS, CPU_DX).c_str(),
                                    pathat(c, CPU_ES, CPU_DI).c_str()));
    case 0x57:
        kh = khandle(R(c, CPU_BX));
        if (kh < 0)
            return fail(c, DOSERR_HANDLE);
        if (AL(c) == 0) {
            if ((err = dos_getftime(kh, &u1, &u2)))
                return fail(c, err);
            cpu_set(c, CPU_DX, static_cast<uint16_t>(u1));
            cpu_set(c, CPU_CX, static_cast<uint16_t>(u2));
            return ok(c);
        }
        if (AL(c) == 1)
            return result(c, dos_setftime(kh, R(c, CPU_DX), R(c, CPU_CX)));
        return fail(c, DOSERR_FUNCTION);
    case 0x58:   // allocation strategy: first fit, the only one
        if (AL(c) == 0)
            cpu_set(c, CPU_AX, 0);
        return ok(c);
    case 0x59:
        return extendederror(c);
    case 0x5A: {
        char out[128] = {};
        s = pathat(c, CPU_DS, CPU_DX);
        err = dos_creattemp(s.c_str(), R(c, CPU_CX), out, &kh);
        if (!err)
            putstr(c, cpu_linear(R(c, CPU_DS), R(c, CPU_DX)), out, 128);
        return givehandle(c, err, kh);
    }
    case 0x5B:
        err = dos_creatnew(pathat(c, CPU_DS, CPU_DX).c_str(), R(c, CPU_CX), &kh);
        return givehandle(c, err, kh);
    case 0x5C:   // record locks, through the host's locks on the file
        return locks(c);
    case 0x60: {
        char out[128];
        if ((err = dos_truename(readstr(c, R(c, CPU_DS), R(c, CPU_SI)).c_str(), out)))
            return fail(c, err);
        putstr(c, cpu_linear(R(c, CPU_ES), R(c, CPU_DI)), out, 128);
        return ok(c);
    }
    case 0x63:   // no double-byte characters
        cpu_set(c, CPU_DS, kDataSeg);
        cpu_set(c, CPU_SI, 0x110);
        cpu_setlo(c, CPU_AX, 0);
        return ok(c);
    case 0x65:
        return countryx(c);
    case 0x66:
        cpu_set(c, CPU_BX, 437);
        cpu_set(c, CPU_DX, 437);
        return ok(c);
    case 0x67:
        return R(c, CPU_BX) <= 20 ? ok(c) : fail(c, DOSERR_NOHANDLES);
    case 0x68:
        dos_diskreset();
        return khandle(R(c, CPU_BX)) < 0 ? fail(c, DOSERR_HANDLE) : ok(c);
    case 0x6C: {
        // Extended open: BX mode, CX attribute, DX action, DS:SI the name. Mode bit 13:
        // a critical error fails the call, with no question and no handler.
        s = readstr(c, R(c, CPU_DS), R(c, CPU_SI));
        unsigned action = R(c, CPU_DX), mode = R(c, CPU_BX);
        if (AL(c) != 0 || (action & 0x0F) > 2 || (action & 0xF0) > 0x10 || action > 0xFF)
            return fail(c, DOSERR_FUNCTION);
        if ((mode & 7) > 2)
            return fail(c, DOSERR_ACCESSCODE);
        if (mode & 0x2000)
            e.crit.forced = CRIT_FAIL;
        int attr = 0;
        bool exists = dos_getattr(s.c_str(), &attr) == 0;
        if (exists && (attr & DOSATTR_DIR))
            return fail(c, DOSERR_ACCESS);
        int done = 0;
        if (exists) {
            if ((action & 0x0F) == 0)
                return fail(c, DOSERR_EXISTS);
            if ((action & 0x0F) == 2) {
                err = dos_creat(s.c_str(), R(c, CPU_CX), &kh);
                done = 3;
            } else {
                err = dos_open(s.c_str(), static_cast<int>(mode & 0xFF), &kh);
                done = 1;
            }
        } else {
            if ((action & 0xF0) == 0)
                return fail(c, DOSERR_NOFILE);
            err = dos_creat(s.c_str(), R(c, CPU_CX), &kh);
            done = 2;
        }
        givehandle(c, err, kh);
        if (!err)
            cpu_set(c, CPU_CX, static_cast<uint16_t>(done));
        return;
    }
    default:
        unserved(c, 0x21);
        fail(c, DOSERR_FUNCTION);
        return;
    }
}

}  // namespace

void lineinputgone() {
    linedone();
    g_conrest.clear();
}

namespace {

const uint16_t kEntry21 = static_cast<uint16_t>(CPU_ENTRY + 4 * 0x21);

// The critical-error flag, the byte before InDOS (resident programs look at both).
void setcritflag(Cpu* c, bool on) { cpu_wb(c, cpu_linear(kDataSeg, 0xFF), on ? 1 : 0); }

// The calls a critical-error handler may make: the console's, the version, the
// extended error (and the end of the program, which is safe here).
bool allowedinhandler(uint8_t ah) { return ah <= 0x0C || ah == 0x30 || ah == 0x59 || ah == 0x4C; }

// The program's critical-error handler called, as DOS calls it, for the error its call
// met: on the program's stack, above the call's own frame (FLAGS, CS, IP) and the
// registers it made the call with (AX, BX, CX, DX, SI, DI, BP, DS, ES), the frame of
// an INT 24h that returns to the machine's stub. AH: how it happened and the answers
// allowed, AL the drive, DI the error code, BP:SI the device.
void callhandler(Cpu* c) {
    Crit& k = E().crit;
    getregs(c, k.result);
    setregs(c, k.regs);
    const uint16_t* r = k.regs;
    if (!(r[CPU_CS] == CPU_BIOSSEG && r[CPU_IP] == kEntry21 + 2)) {
        // The program's INT 21h came straight here: its frame as the CPU makes it, so
        // the call can be made again (and return) through the machine's entry.
        cpu_push(c, r[CPU_FLAGS]);
        cpu_push(c, r[CPU_CS]);
        cpu_push(c, r[CPU_IP]);
        cpu_set(c, CPU_CS, CPU_BIOSSEG);
        cpu_set(c, CPU_IP, kEntry21 + 2);
        getregs(c, k.regs);
    }
    for (int reg : {CPU_ES, CPU_DS, CPU_BP, CPU_DI, CPU_SI, CPU_DX, CPU_CX, CPU_BX, CPU_AX})
        cpu_push(c, r[reg]);
    cpu_set(c, CPU_AX, static_cast<uint16_t>((k.flags << 8) | (k.drive & 0xFF)));
    cpu_set(c, CPU_DI, static_cast<uint16_t>(k.code & 0xFF));
    cpu_set(c, CPU_BP, kDataSeg);
    cpu_set(c, CPU_SI, kDevHeader);
    k.lasterror = E().lasterror;
    E().lasterror = 19u + static_cast<unsigned>(k.code);   // 59h in the handler: the error
    cpu_set(c, CPU_CS, CPU_BIOSSEG);
    cpu_set(c, CPU_IP, static_cast<uint16_t>(CPU_STUBS + 4 * kStubCrit));
    cpu_interrupt(c, 0x24);
    setcritflag(c, true);
    k.inhandler = true;
    k.ss = cpu_get(c, CPU_SS);
    k.sp = cpu_get(c, CPU_SP);
    k.depth = E().depth;
}

// The handler's answer as DOS takes it: one not allowed becomes FAIL (IGNORE, RETRY),
// and FAIL not allowed becomes ABORT.
int mapanswer(int a, int flags) {
    if (a > CRIT_FAIL)
        a = CRIT_FAIL;
    if (a == CRIT_IGNORE && !(flags & 0x20))
        a = CRIT_FAIL;
    if (a == CRIT_RETRY && !(flags & 0x10))
        a = CRIT_FAIL;
    if (a == CRIT_FAIL && !(flags & 0x08))
        a = CRIT_ABORT;
    return a;
}

}  // namespace

void serve21(Cpu* c) {
    Engine& e = E();
    Crit& k = e.crit;
    if (k.inhandler) {
        if (cpu_get(c, CPU_SS) == k.ss && cpu_get(c, CPU_SP) <= k.sp && e.depth == k.depth) {
            if (!allowedinhandler(AH(c)))
                return fail(c, DOSERR_FUNCTION);
            serve21main(c);
            return;
        }
        k.inhandler = false;   // the handler went back to the program by a way of its own
        setcritflag(c, false);
    }
    int depth = e.depth;
    getregs(c, k.regs);
    k.pending = false;
    k.armed = true;
    serve21main(c);
    k.armed = false;
    k.forced = -1;
    if (k.pending) {
        k.pending = false;
        if (e.depth == depth && depth > 0 && !e.ended && !cpu_vectorismine(c, 0x24)) {
            callhandler(c);
            return;
        }
    }
    if (e.abortreq && e.depth > 0) {
        e.abortreq = false;
        endprogram(0, 2, 0);
    }
}

// The program's critical-error handler returned (IRET to the stub) with its answer in
// AL: the call ends as it did (the kernel's answer was that one), is made again
// (RETRY; IGNORE, given to the kernel this time), or the program ends (ABORT).
void servestub(Cpu* c, int stub) {
    Engine& e = E();
    Crit& k = e.crit;
    setcritflag(c, false);
    if (stub != kStubCrit || !k.inhandler || e.depth != k.depth) {
        k.inhandler = false;
        endprogram(0, 2, 0);
        return;
    }
    k.inhandler = false;
    int a = mapanswer(AL(c), k.flags);
    if (a == CRIT_ABORT) {
        setregs(c, k.regs);
        endprogram(0, 2, 0);
        return;
    }
    if (a == k.first) {
        // The call's result, returned by the entry's IRET from the frame (the result's
        // flags put in it).
        for (int reg : {CPU_SS, CPU_SP, CPU_CS, CPU_IP})
            k.result[reg] = k.regs[reg];
        setregs(c, k.result);
        e.lasterror = k.lasterror;
        uint32_t fl = cpu_linear(k.result[CPU_SS], k.result[CPU_SP] + 4u);
        uint16_t stacked = cpu_rw(c, fl);
        const uint16_t arith = CPU_CF | CPU_PF | CPU_AF | CPU_ZF | CPU_SF | CPU_OF;
        cpu_ww(c, fl, static_cast<uint16_t>((stacked & ~arith) | (k.result[CPU_FLAGS] & arith)));
        return;
    }
    // The call again, through the machine's entry (its frame is on the stack).
    setregs(c, k.regs);
    cpu_set(c, CPU_IP, kEntry21);
    if (a == CRIT_IGNORE)
        k.forced = CRIT_IGNORE;
}

void servedos(Cpu* c, int vector) {
    switch (vector) {
    case 0x20:
        endprogram(0, 0, 0);
        return;
    case 0x21:
        serve21(c);
        return;
    case 0x22:   // the terminate address: reached only when a program jumps there
        endprogram(0, 0, 0);
        return;
    case 0x23:   // DOS's Ctrl+Break: the program ends
        endprogram(0, 1, 0);
        return;
    case 0x24:   // DOS's critical-error handler: the question, when a program's own chains
                 // to it for an error; called out of the blue it fails
        if (!E().crit.inhandler) {
            cpu_setlo(c, CPU_AX, 3);
            return;
        }
        cpu_setlo(c, CPU_AX, static_cast<uint8_t>(dos_critquestion(R(c, CPU_DI) & 0xFF, AL(c),
                                                                   AH(c))));
        return;
    case 0x25:
    case 0x26:   // absolute sectors: a host folder has none
        cpu_set(c, CPU_AX, 0x020C);
        cpu_setcarry(c, true);
        return;
    case 0x27: {
        unsigned paras = (static_cast<unsigned>(R(c, CPU_DX)) + 15) / 16;
        endprogram(0, 3, paras);
        return;
    }
    case 0x28:   // idle: the program sleeps until a key or the next tick
        pcbios_idle();
        return;
    case 0x29:
        outchar(AL(c));
        return;
    case 0x2A:   // the network: none
        cpu_sethi(c, CPU_AX, 0);
        return;
    case 0x2F:   // multiplex: nothing is installed; 1680h gives the time slice away
        if (AL(c) == 0x00)
            cpu_setlo(c, CPU_AX, 0);
        if (R(c, CPU_AX) == 0x1680) {
            pcbios_idle();
            cpu_setlo(c, CPU_AX, 0);
        }
        return;
    default:
        unserved(c, vector);
        return;
    }
}

}  // namespace dosp
