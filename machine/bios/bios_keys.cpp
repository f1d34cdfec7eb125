// The keyboard: the BIOS key buffer at 0040:001Eh (head 041Ah, tail 041Ch), the
// keyboard interrupt 09h with port 60h's scan codes, and interrupt 16h over them.
#include <deque>

#include "machine/bios/bios_internal.h"
#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/console/keydecode.h"
#include "machine/cpu/cpu.h"

namespace pcb {

namespace {

// The buffer's place in the BIOS data area (offsets from 0040:0000).
const uint16_t kStart = 0x1E, kEnd = 0x3E, kHead = 0x1A, kTail = 0x1C;

struct Key {
    uint16_t key;
    uint8_t shift;
};

struct Byte {
    uint8_t code;
    bool key;                     // the make code of the key itself
};

std::deque<Key> g_pending;        // keys a program's INT 09h handler is still to see
std::deque<Byte> g_seq;           // the scan codes of the key being typed still to raise
uint8_t g_port60 = 0;             // the scan code the controller holds
bool g_full = false;              // port 60h holds a code not yet read
bool g_held = false;              // a key raised and not yet taken by the machine's handler
Key g_cur = {0, 0};

Cpu* cpu() { return S().cpu; }

uint16_t rd(uint16_t off) { return cpu_rw(cpu(), kBda + off); }
void wr(uint16_t off, uint16_t v) { cpu_ww(cpu(), kBda + off, v); }

// A head or tail a program left out of the buffer is taken back to its start.
uint16_t sane(uint16_t p) {
    return (p < kStart || p >= kEnd || (p & 1)) ? kStart : p;
}

uint16_t next(uint16_t p) { return p + 2 >= kEnd ? kStart : static_cast<uint16_t>(p + 2); }

int ring_count() {
    uint16_t h = sane(rd(kHead)), t = sane(rd(kTail));
    int n = (t - h) / 2;
    return n < 0 ? n + (kEnd - kStart) / 2 : n;
}

uint16_t ring_front() { return rd(sane(rd(kHead))); }

void ring_pop() {
    uint16_t h = sane(rd(kHead));
    if (h != sane(rd(kTail)))
        wr(kHead, next(h));
}

int ring_push(uint16_t key) {
    uint16_t t = sane(rd(kTail));
    if (next(t) == sane(rd(kHead)))
        return 0;
    wr(t, key);
    wr(kTail, next(t));
    return 1;
}

// A key delivered by the console: into the buffer at once while interrupt 09h is the
// machine's own (or no handler can run now: the program is inside a service that reads
// the console itself); otherwise it waits for the program's handler.
int store_push(uint16_t key, uint8_t shift) {
    Cpu* c = cpu();
    cpu_wb(c, kBda + 0x17, shift);
    if (!cpu_vectorismine(c, 0x09) && !mach_inresident()) {
        if (S().atboundary) {
            if (g_pending.size() >= 16)
                return 0;
            g_pending.push_back({key, shift});
            return 1;
        }
        // The program's handler cannot run now; the resident handlers after it still
        // have their turn.
        if (mach_offerresident(key, shift))
            return 1;
    }
    return ring_push(key);
}

// The program has hooked 09h: its handler comes before the resident ones.
int ownhandler() {
    return !cpu_vectorismine(cpu(), 0x09);
}

const KeyStore kStore = {ring_count, ring_front, ring_pop, store_push, ownhandler};

// Interrupt 16h's older functions know no extended keys: the grey keys' E0h is 00h.
uint16_t older(uint16_t key) {
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0)
        return static_cast<uint16_t>(key & 0xFF00);
    return key;
}

// The program waits for a key: its INT instruction is taken again in the next slice,
// after the sleep and the keyboard interrupt between the slices.
void waitforkey(Cpu* c) {
    cpu_set(c, CPU_IP, static_cast<uint16_t>(cpu_get(c, CPU_IP) - 2));
    S().wait = WAIT_KEY;
    cpu_stop(c);
}

}  // namespace

void keys_begin(Cpu* c) {
    g_pending.clear();
    g_seq.clear();
    g_held = g_full = false;
    g_port60 = 0;
    cpu_ww(c, kBda + 0x80, kStart);
    cpu_ww(c, kBda + 0x82, kEnd);
    cpu_ww(c, kBda + kHead, kStart);
    cpu_ww(c, kBda + kTail, kStart);
    cpu_wb(c, kBda + 0x18, 0);
    cpu_wb(c, kBda + 0x96, 0x10);   // an enhanced keyboard
    mach_setkeystore(&kStore);
}

void keys_end(Cpu*) {
    // The keys no handler took are typed ahead for whatever runs next.
    for (const Key& k : g_pending)
        ring_push(k.key);
    g_pending.clear();
    mach_setkeystore(nullptr);
}

int keys_waiting(Cpu*) { return ring_count(); }

bool keys_pending() { return !g_pending.empty() || !g_seq.empty(); }

bool keys_raise(Cpu* c) {
    if (irq_masked(1))
        return false;
    if (!(cpu_get(c, CPU_FLAGS) & CPU_IF) && S().wait != WAIT_KEY)
        return false;
    if (g_seq.empty()) {
        if (g_pending.empty())
            return false;
        if (cpu_vectorismine(c, 0x09)) {
            // The program gave the vector back: the keys go straight in, past the
            // resident handlers.
            while (!g_pending.empty()) {
                Key k = g_pending.front();
                g_pending.pop_front();
                if (!mach_offerresident(k.key, k.shift))
                    ring_push(k.key);
            }
            return false;
        }
        // The key as a keyboard sends it: the make codes of the shift keys held with
        // it, its own make and break, then the shift keys' breaks.
        g_cur = g_pending.front();
        g_pending.pop_front();
        static const struct {
            uint8_t flag, scan;
        } mods[] = {{KF_CTRL, 0x1D}, {KF_ALT, 0x38}, {KF_LSHIFT, 0x2A}, {KF_RSHIFT, 0x36}};
        for (const auto& m : mods)
            if (g_cur.shift & m.flag)
                g_seq.push_back({m.scan, false});
        uint8_t scan = static_cast<uint8_t>((g_cur.key >> 8) & 0x7F);
        g_seq.push_back({scan, true});
        g_seq.push_back({static_cast<uint8_t>(scan | 0x80), false});
        for (const auto& m : mods)
            if (g_cur.shift & m.flag)
                g_seq.push_back({static_cast<uint8_t>(m.scan | 0x80), false});
    }
    Byte b = g_seq.front();
    g_seq.pop_front();
    g_port60 = b.code;
    g_held = b.key;
    g_full = true;
    cpu_interrupt(c, 0x09);
    return true;
}

}  // namespace pcb

int pcbios_keyviahandler(Cpu* c, int wait) {
    using namespace pcb;
    if (cpu_vectorismine(c, 0x09) || ring_count() > 0 || mach_inresident())
        return PCKEY_READ;
    if (!wait && !keys_pending())
        return PCKEY_NONE;
    cpu_set(c, CPU_IP, static_cast<uint16_t>(cpu_get(c, CPU_IP) - 2));
    S().wait = WAIT_KEY;
    cpu_stop(c);
    return PCKEY_AGAIN;
}

namespace pcb {

// The machine's INT 09h, reached when a program's handler chains on (or calls it): the
// key of the make code in port 60h goes into the buffer; a release changes nothing.
void keyint(Cpu* c) {
    if (!g_held || (g_port60 & 0x80))
        return;
    g_held = false;
    cpu_wb(c, kBda + 0x17, g_cur.shift);
    // The resident handlers installed before the program's come next in the chain.
    if (mach_offerresident(g_cur.key, g_cur.shift))
        return;
    if (!ring_push(g_cur.key))
        mach_tone(800, 0);
}

bool keyport_in(unsigned port, uint8_t* v) {
    switch (port) {
    case 0x60:
        *v = g_port60;
        g_full = false;
        return true;
    case 0x64:   // the controller's status: bit 0 while port 60h holds a code unread
        *v = static_cast<uint8_t>(0x1C | (g_full ? 0x01 : 0x00));
        return true;
    default:
        return false;
    }
}

int keyboard(Cpu* c) {
    uint8_t ah = cpu_hi(c, CPU_AX);
    switch (ah) {
    case 0x00:
    case 0x10:
        S().polls = 0;
        if (ring_count() == 0) {
            waitforkey(c);
            return 1;
        }
        cpu_set(c, CPU_AX, ah == 0x00 ? older(ring_front()) : ring_front());
        ring_pop();
        return 1;
    case 0x01:
    case 0x11: {
        // A program's own INT 09h handler sees the keys between slices, not here.
        if (ring_count() == 0 && !keys_pending() && cpu_vectorismine(c, 0x09))
            mach_readinput();
        bool found = ring_count() > 0;
        pcbios_keypolled(found);
        cpu_setzero(c, !found);
        if (found)
            cpu_set(c, CPU_AX, ah == 0x01 ? older(ring_front()) : ring_front());
        return 1;
    }
    case 0x02:
        cpu_setlo(c, CPU_AX, cpu_rb(c, kBda + 0x17));
        return 1;
    case 0x12:
        cpu_setlo(c, CPU_AX, cpu_rb(c, kBda + 0x17));
        cpu_sethi(c, CPU_AX, 0);
        return 1;
    case 0x03:   // the typematic rate: the terminal's own
        return 1;
    case 0x05:   // a key put in the buffer as if typed
        cpu_setlo(c, CPU_AX, ring_push(cpu_get(c, CPU_CX)) ? 0 : 1);
        return 1;
    default:
        return 0;
    }
}

}  // namespace pcb
