// What the BIOS room's files share and no one else may use.
#pragma once
#include <cstdint>

struct Cpu;

namespace pcb {

enum : uint32_t { kBda = 0x400 };

// Why the program sleeps between slices.
enum { WAIT_NONE = 0, WAIT_KEY = 1, WAIT_IDLE = 2, WAIT_KEYONLY = 3 };

struct State {
    Cpu* cpu = nullptr;       // the core of the running session, or null
    int wait = WAIT_NONE;
    int polls = 0;            // empty polls in a row
    bool atboundary = false;  // between slices: a hooked interrupt can be called
    unsigned long calls = 0;  // interrupts the program has called
};
State& S();

long long nowus();

// Interrupt 10h; the video ports; the palette and DAC back to the VGA's own.
int video(Cpu* c);
bool videoport_in(unsigned port, uint8_t* v);
bool videoport_out(Cpu* c, unsigned port, uint8_t v);
void video_begin(Cpu* c);
void video_end(Cpu* c);
void video_syncdata(Cpu* c);

// Interrupts 09h and 16h; the keyboard controller's ports; the key buffer.
int keyboard(Cpu* c);
void keyint(Cpu* c);
bool keyport_in(unsigned port, uint8_t* v);
void keys_begin(Cpu* c);
void keys_end(Cpu* c);
int keys_waiting(Cpu* c);    // keys in the buffer at 0040:001Eh
// Between slices: raise interrupt 09h for a key (or its release) a program's handler is
// to see. True when it did.
bool keys_raise(Cpu* c);
bool keys_pending();         // keys or releases still to be raised

// Interrupts 08h and 1Ah; the timer's, the interrupt controller's and the speaker's ports.
int clockservice(Cpu* c);
void timerint(Cpu* c);
bool timerport_in(unsigned port, uint8_t* v);
bool timerport_out(unsigned port, uint8_t v);
void timer_begin(Cpu* c);
// Between slices: the ticks that are due (the count in the machine, or interrupt 08h
// raised for a program's handler). True when a handler of the program was called.
bool timer_raise(Cpu* c);
long long timer_nextus();    // when the next tick is due
bool irq_masked(int irq);    // the interrupt controller's mask (port 21h)

// Interrupt 33h over the console's mouse reports.
int mouse(Cpu* c);
void mouse_begin(Cpu* c);
void mouse_end(Cpu* c);
// Between slices: call the program's event handler (0Ch) for what happened. True when
// it did.
bool mouse_raise(Cpu* c);

}  // namespace pcb
