// The BIOS that DOS programs call (interrupts 08h-1Ch) and the BIOS data area at
// 0040:0000, over the console's calls; the PC's ports (the timer, the keyboard
// controller, the interrupt controller, the speaker, the CRT controller, the DAC).
//
// While a DOS program runs (between pcbios_begin and pcbios_end) the key buffer is the
// real one at 0040:001Eh with its head and tail; every key raises interrupt 09h, and
// interrupt 08h comes 18.2 times a second of real time (or at the rate the program
// gave the timer), calling 1Ch. Both are served in the machine itself, without running
// a single instruction, while their vectors are the machine's own; a program that hooks
// one is called between slices, as the PC's interrupt controller would call it.
#pragma once
#include <cstdint>

struct Cpu;

// Serve interrupt `vector` with the program's registers. Returns 1 when the function
// is served, 0 when the machine has no such function: AX=1 with the carry flag set is
// then left to the caller, which logs it.
int pcbios_serve(Cpu* cpu, int vector);

// Make the BIOS data area true (equipment, memory size, video mode, columns, rows, the
// page and its cursor, the shift flags) before a program runs and between slices.
void pcbios_syncdata(Cpu* cpu);

// A session of DOS programs on the core begins: the key buffer moves into the BIOS data
// area, the tick count is set from the clock. pcbios_end gives the keys left back to
// the console, puts a text mode back if the program left a graphics one (or another
// page, or its own colours).
void pcbios_begin(Cpu* cpu);
void pcbios_end(Cpu* cpu);

// Between two slices (result: how the slice ended, CPU_*): the BIOS data area made
// true, the screen brought up to date; a program that waits (for a key in 16h, in a
// poll that keeps finding none, in HLT, INT 28h, INT 2Fh AX=1680h) sleeps here until a
// key or the next tick; the timer's and the keyboard's interrupts are raised.
void pcbios_between(Cpu* cpu, int result);
// How long the next slice may run (microseconds).
unsigned pcbios_slicetime();

// The PC's ports (IN, OUT).
uint32_t pcbios_portin(Cpu* cpu, unsigned port, int size);
void pcbios_portout(Cpu* cpu, unsigned port, int size, uint32_t value);

// The tick count (18.2 a second) since midnight, from the machine's clock.
uint32_t pcbios_ticks();

// DOS's console input is about to take a key while the program has its own INT 09h
// handler: every key reaches the buffer through that handler, as on a PC, and the
// handler runs only between slices. PCKEY_READ: the buffer holds a key, or the vector
// is the machine's (read as usual). PCKEY_AGAIN: the buffer is empty and a key is on
// its way through the handler, or `wait` asks to wait for one: the call's INT is taken
// again after the handler has had the key (the service returns at once and changes
// nothing). PCKEY_NONE: nothing there and `wait` is 0.
enum { PCKEY_READ = 0, PCKEY_AGAIN = 1, PCKEY_NONE = 2 };
int pcbios_keyviahandler(Cpu* cpu, int wait);

// A program polls the keyboard (16h function 01h, DOS's 06h and 0Bh) and finds nothing:
// after a run of such polls the program sleeps until a key or the next tick (between
// slices), so that a polling loop costs no core. A key read or any other service ends
// the run. pcbios_idle: the program says it is idle (INT 28h, INT 2Fh AX=1680h).
void pcbios_keypolled(bool found);
void pcbios_busy();
// Every interrupt a program calls: the calls a polling loop makes besides its poll (the
// shift flags, the clock, the tick count) leave the run going; any other ends it.
void pcbios_called(Cpu* cpu, int vector);
void pcbios_idle();
