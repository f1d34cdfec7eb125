// The BIOS that DOS programs call (interrupts 10h, 11h, 12h, 15h, 16h, 1Ah) and the BIOS
// data area at 0040:0000, over the console's calls.
#pragma once
#include <cstdint>

struct Cpu;

// Serve interrupt `vector` with the program's registers. Returns 1 when the function
// is served, 0 when the machine has no such function: AX=1 with the carry flag set is
// then left to the caller, which logs it.
int pcbios_serve(Cpu* cpu, int vector);

// Make the BIOS data area true (equipment, memory size, video mode, columns, rows, the
// cursor, the tick count) before a program runs and between slices.
void pcbios_syncdata(Cpu* cpu);

// The tick count (18.2 a second) since midnight, from the machine's clock.
uint32_t pcbios_ticks();

// A program polls the keyboard (16h function 01h) and finds nothing: after a run of
// such polls the machine sleeps until a key or the next tick, so that a polling loop
// costs no core. A key read or any other service ends the run.
void pcbios_keypolled(bool found);
void pcbios_busy();
