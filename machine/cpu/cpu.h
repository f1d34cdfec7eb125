// The machine's x86 core: an 8086-286 in real mode over the unicorn emulator library.
//
// The PC's first megabyte (and the 64 KB above it) is one image: the memory handed to
// cpu_new is mapped, not copied, so the kernel's 640 KB arena is conventional memory at
// 0 and the console's video block is video memory at B000:0000 and B800:0000. The rest
// (A000h-AFFFh, C000h-10FFFFh) is the core's own: the BIOS area at F000h holds one entry
// per interrupt vector; cpu_resetvectors points the interrupt table at them (the table
// is in the arena, which the programs of a session share: a new core leaves it alone).
//
// An INT n that reaches the machine's entry for n -- directly, when the vector still
// points at it, or through a program's handler that chains to it -- calls the service
// registered for the core with the vector number; the service reads and sets the
// registers and returns, and the program goes on after its INT. A vector a program
// hooked is followed as the CPU does (flags, CS and IP pushed). CPU exceptions (divide
// error, invalid opcode) with the machine's entry on their vector end the run with the
// reason and the address of the faulting instruction.
//
// The core runs in slices (cpu_run): between them the machine reads keys, updates the
// screen and looks for Ctrl+Break.
#pragma once
#include <cstddef>
#include <cstdint>

enum CpuReg {
    CPU_AX, CPU_BX, CPU_CX, CPU_DX, CPU_SI, CPU_DI, CPU_BP, CPU_SP,
    CPU_IP, CPU_FLAGS, CPU_CS, CPU_DS, CPU_ES, CPU_SS, CPU_NREGS
};

enum : uint16_t {
    CPU_CF = 0x0001, CPU_PF = 0x0004, CPU_AF = 0x0010, CPU_ZF = 0x0040, CPU_SF = 0x0080,
    CPU_TF = 0x0100, CPU_IF = 0x0200, CPU_DF = 0x0400, CPU_OF = 0x0800,
};

// How a slice ended.
enum {
    CPU_SLICE = 0,      // its time was up; run again
    CPU_STOPPED = 1,    // a service asked for the stop (cpu_stop): the program ended or waits
    CPU_DIVIDE = 2,     // divide error with no handler of the program's
    CPU_INVALID = 3,    // invalid instruction with no handler of the program's
    CPU_HALTED = 4,     // HLT with interrupts off: nothing can wake it
    CPU_ERROR = 5,      // the library refused to run (its message in cpu_lasterror)
    CPU_NOWHERE = 6,    // the program jumped where no code is (the BIOS area's empty space)
};

// The BIOS area: the machine's entry for vector n is at F000:(CPU_ENTRY + 4 * n).
enum : uint32_t { CPU_BIOSSEG = 0xF000, CPU_ENTRY = 0x1000, CPU_MEMBYTES = 0x110000 };
// Return stubs for the services: code that the machine sends a program's handler back
// to (the IRET of a DOS program's critical-error handler). Stub k is at
// F000:(CPU_STUBS + 4 * k); reaching it calls the service with vector CPU_STUBVEC + k,
// which must send the program on (set CS:IP).
enum : uint32_t { CPU_STUBS = 0x0E00, CPU_NSTUBS = 16 };
enum : int { CPU_STUBVEC = 0x100 };

struct Cpu;

// Called for an INT n served by the machine (n = the vector). ctx as registered.
using cpu_service = void (*)(Cpu* cpu, int vector, void* ctx);
// Port input and output (IN, OUT): size 1 or 2 bytes.
using cpu_portin = uint32_t (*)(Cpu* cpu, unsigned port, int size, void* ctx);
using cpu_portout = void (*)(Cpu* cpu, unsigned port, int size, uint32_t value, void* ctx);

// A core over the arena (low, lowbytes: at most 640 KB, page-aligned) and the video
// block (32 KB, page-aligned). Null when the library cannot start.
Cpu* cpu_new(uint8_t* low, size_t lowbytes, uint8_t* video);
void cpu_free(Cpu* cpu);

void cpu_setservice(Cpu* cpu, cpu_service service, void* ctx);
void cpu_setports(Cpu* cpu, cpu_portin in, cpu_portout out, void* ctx);

// Point every vector at the machine's entry again (a new session of programs).
void cpu_resetvectors(Cpu* cpu);
// Whether vector n points at the machine's own entry.
bool cpu_vectorismine(Cpu* cpu, int vector);

uint16_t cpu_get(Cpu* cpu, int reg);
void cpu_set(Cpu* cpu, int reg, uint16_t value);
// The byte halves of AX-DX: AH is (AX >> 8) and so on; helpers for the services.
inline uint8_t cpu_hi(Cpu* c, int reg) { return static_cast<uint8_t>(cpu_get(c, reg) >> 8); }
inline uint8_t cpu_lo(Cpu* c, int reg) { return static_cast<uint8_t>(cpu_get(c, reg)); }
void cpu_sethi(Cpu* c, int reg, uint8_t v);
void cpu_setlo(Cpu* c, int reg, uint8_t v);
// The carry flag as a service's result (DOS's error convention), and the zero flag.
void cpu_setcarry(Cpu* cpu, bool on);
void cpu_setzero(Cpu* cpu, bool on);

// The memory image, by linear address (segment * 16 + offset, up to 10FFEFh). It is
// made of the blocks mapped (arena, video, the core's own), so a host pointer is given
// only for a span inside one of them: cpu_span is null when the span crosses from one
// to the next (or leaves the image); cpu_read and cpu_write work on any span.
inline uint32_t cpu_linear(unsigned seg, unsigned off) {
    return (static_cast<uint32_t>(seg & 0xFFFF) << 4) + (off & 0xFFFF);
}
uint8_t* cpu_span(Cpu* cpu, uint32_t linear, size_t n);
void cpu_read(Cpu* cpu, uint32_t linear, void* buf, size_t n);
void cpu_write(Cpu* cpu, uint32_t linear, const void* buf, size_t n);
uint8_t cpu_rb(Cpu* cpu, uint32_t linear);
uint16_t cpu_rw(Cpu* cpu, uint32_t linear);
void cpu_wb(Cpu* cpu, uint32_t linear, uint8_t v);
void cpu_ww(Cpu* cpu, uint32_t linear, uint16_t v);

// Memory the machine wrote behind the program's back through a host pointer (a file
// read into it, a program loaded): code translated from it before is dropped.
// cpu_write does this itself.
void cpu_written(Cpu* cpu, uint32_t linear, size_t n);

// Forget every translation of code: memory may have changed behind the core's back
// (another process of the session loaded a program into the shared arena).
void cpu_flushcode(Cpu* cpu);

// A program starts: until its first interrupt it may run a second without a look from
// outside (a packed program unpacking itself calls nothing meanwhile).
void cpu_newprogram(Cpu* cpu);

// Push a word on the program's stack; pop one.
void cpu_push(Cpu* cpu, uint16_t v);
uint16_t cpu_pop(Cpu* cpu);
// Call a vector as an interrupt does: flags, CS, IP pushed, IF and TF cleared.
void cpu_interrupt(Cpu* cpu, int vector);

// Run from CS:IP for at most usec microseconds (0: until a stop). Returns CPU_*.
int cpu_run(Cpu* cpu, unsigned usec);
// The next cpu_run is a short look of usec microseconds at a program that spins on
// memory (waiting for what an interrupt brings).
void cpu_setlook(Cpu* cpu, unsigned usec);
// The next cpu_run also ends usec microseconds from now, when the timer's next tick is
// due: at the first call after that time, or then from outside for a program that
// calls nothing (one that has called nothing since it started keeps its second).
void cpu_settick(Cpu* cpu, unsigned usec);
// From a service: end the slice after this instruction.
void cpu_stop(Cpu* cpu);
// Where the last fault was (CS:IP of the faulting instruction).
void cpu_faultat(Cpu* cpu, uint16_t* cs, uint16_t* ip);
const char* cpu_lasterror(Cpu* cpu);
