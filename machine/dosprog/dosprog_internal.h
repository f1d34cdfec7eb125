// What the DOS-program room's files share and no one else may use.
#pragma once
#include <cstdint>
#include <string>

#include "machine/cpu/cpu.h"

namespace dosp {

enum { kDepth = 16 };               // programs started by programs, nested
enum : uint16_t { kDataSeg = 0x0080 };  // DOS's own data (the list of lists) at 0080:0000
enum : uint16_t { kLol = 0x0026 };  // the list of lists in it; the first block's segment before it

struct Proc {
    uint16_t psp = 0;               // the current prefix (50h may change it)
    uint16_t ownpsp = 0;            // the prefix it was started with
    uint16_t regs[CPU_NREGS] = {};  // the parent's registers at its EXEC
    uint32_t dta = 0;               // linear
    std::string name;               // the program's DOS path, for messages
};

// A critical error met inside an INT 21h call of a program that handles INT 24h itself:
// the kernel's call is failed cleanly, then the program's handler is called on the
// program's stack, and its answer decides (the call is made again for RETRY and IGNORE).
struct Crit {
    bool armed = false;         // an INT 21h call of the program's is being served
    bool pending = false;       // it met a critical error
    int code = 0, drive = 0, flags = 0;
    int first = 0;              // what the kernel's call was answered meanwhile
    int forced = -1;            // the answer the next one gets without a question (a replay)
    bool inhandler = false;     // the program's handler runs, its frame at ss:sp
    uint16_t ss = 0, sp = 0;
    int depth = 0;              // of the program whose call it was
    unsigned lasterror = 0;     // 59h's error after the call
    uint16_t regs[CPU_NREGS] = {};     // the call as it was made
    uint16_t result[CPU_NREGS] = {};   // and as it ended with the kernel's answer
};

// The stub the program's critical-error handler returns to (stub number).
enum { kStubCrit = 0 };
// DOS's block device header that a critical error's BP:SI points at, in DOS's data.
enum : uint16_t { kDevHeader = 0x0120 };
// DOS's other tables there: the media byte (1Bh, 1Ch), the upper case of 80h-FFh, the
// characters that end a file name and the order of sorting (65h).
enum : uint16_t { kMediaByte = 0x0140, kParamBlock = 0x0150, kUpperTable = 0x0200,
                  kTermTable = 0x0290, kCollate = 0x02C0 };

struct Engine {
    Cpu* cpu = nullptr;
    Proc procs[kDepth];
    int depth = 0;                  // programs running (procs[depth - 1] is the current one)
    bool ended = false;             // the outermost program has ended
    unsigned endword = 0;           // its end word
    unsigned lastcode = 0;          // 4Dh: the end word of the last child
    bool abortreq = false;          // a critical error's answer was ABORT
    unsigned lasterror = 0;         // 59h
    bool verify = false;
    bool breakcheck = false;        // 33h
    unsigned long slices = 0;
    Crit crit;
    int refs[256] = {};             // how many job file tables hold each kernel handle
    uint16_t fcbopen[256] = {};     // the program that opened a kernel handle by an FCB
};

Engine& E();
Proc& cur();

// INT 20h-2Fh.
void serve21(Cpu* c);
// The program ends: the console line it was reading a key at a time is forgotten.
void lineinputgone();
void servefcb(Cpu* c, uint8_t ah);   // the file control block calls
void servedos(Cpu* c, int vector);
void servestub(Cpu* c, int stub);    // a return stub reached (CPU_STUBVEC + stub)

// The loader: 0 or a DOS error. mode 0 load and run (the registers set for the new
// program, the parent's kept), 1 load only (*entry gets SS:SP and CS:IP as 4B01h
// gives them), 3 an overlay at segment ovseg with relocation factor reloc.
struct Entry {
    uint16_t ss, sp, cs, ip, psp;
};
int load(const char* dospath, const std::string& host, uint32_t envsrc, const char* hostenv,
         const uint8_t* tail, const uint8_t* fcb1, const uint8_t* fcb2, int mode,
         uint16_t ovseg, uint16_t reloc, Entry* entry);

// End the current program: its handles closed, its memory freed (unless it stays
// resident with `keep` paragraphs), its vectors 22h-24h taken back, the parent resumed.
void endprogram(unsigned code, int type, unsigned keep);
// Set the registers from a saved set.
void setregs(Cpu* c, const uint16_t* r);
void getregs(Cpu* c, uint16_t* r);

// The job file table of the current program: the kernel handle behind a DOS handle,
// or -1.
int khandle(int h);
int newhandle(int kh);               // a free entry for kernel handle kh, or -1
void closehandle(int h);             // the entry freed, the kernel handle closed with its last
void addref(int kh);

// The log of unserved calls (DOSLOG): each function once.
void unserved(Cpu* c, int vector);

// A string at seg:off (NUL-ended, at most n - 1 characters).
std::string readstr(Cpu* c, unsigned seg, unsigned off, size_t n = 128);

}  // namespace dosp
