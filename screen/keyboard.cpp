// The keyboard: BIOS keys (character and scan code) to the shell's key codes. Ordinary
// keys keep their character; extended keys are looked up by scan code.
#include "screen/keyboard.h"

#include "machine/console/console.h"
#include "screen/display.h"
#include "dos/syserr.h"

namespace {

enum { FIRSTSCAN = 0x0F, LASTSCAN = 0x77, NSCAN = LASTSCAN - FIRSTSCAN + 1 };

struct KeyTable {
    int16_t code[NSCAN] = {};
    constexpr void set(int scan, int key) { code[scan - FIRSTSCAN] = static_cast<int16_t>(key); }
    constexpr KeyTable() {
        set(0x0F, K_STAB);
        set(0x47, K_HOME);
        set(0x48, K_UP);
        set(0x49, K_PGUP);
        set(0x4A, K_PMINUS);
        set(0x4B, K_LEFT);
        set(0x4D, K_RIGHT);
        set(0x4E, K_PPLUS);
        set(0x4F, K_END);
        set(0x50, K_DOWN);
        set(0x51, K_PGDN);
        set(0x52, K_INS);
        set(0x53, K_DEL);
        set(0x73, K_CLEFT);
        set(0x74, K_CRIGHT);
        set(0x75, K_CEND);
        set(0x77, K_CHOME);
        for (int i = 0; i < 10; i++) {
            set(0x3B + i, K_F1 + i);   // F1-F10
            set(0x54 + i, K_SF1 + i);  // Shift+F1-F10
            set(0x5E + i, K_CF1 + i);  // Ctrl+F1-F10
            set(0x68 + i, K_AF1 + i);  // Alt+F1-F10
        }
        // Alt+letter by the letter's key on the keyboard.
        const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const int first[3] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; r++)
            for (int i = 0; rows[r][i]; i++) set(first[r] + i, K_ALTA + (rows[r][i] - 'A'));
    }
};

constexpr KeyTable keytable;
static_assert(sizeof keytable.code / sizeof keytable.code[0] == 105, "scan codes 0Fh-77h");
static_assert(keytable.code[0x32 - FIRSTSCAN] == 383, "Alt+M");
static_assert(keytable.code[0x37 - FIRSTSCAN] == 0, "keypad * has no code");

int pushback = -1;  // the pushed-back key, -1 when none
int pending = 0;    // scan code of an extended key whose character half was delivered
int haspending = 0;

// One half of a key: the character, or 0 and then (on the next call) the scan code.
int lowread() {
    if (haspending) {
        haspending = 0;
        int s = pending;
        pending = 0;
        return s;
    }
    uint16_t key = bios_readkey();
    int ch = key & 0xFF, scan = key >> 8;
    // The grey keypad keys count as extended keys whatever character the BIOS gives.
    if (scan == 0x37 || scan == 0x4A || scan == 0x4E) ch = 0;
    if (ch != 0) return ch;
    pending = scan;
    haspending = 1;
    return 0;
}

}  // namespace

void Kinit() {}

void Kterm() {}

int Kread() {
    for (;;) {
        int k = lowread();
        if (k != 0) return k;
        int scan = lowread();
        if (scan >= FIRSTSCAN && scan <= LASTSCAN && keytable.code[scan - FIRSTSCAN] != 0)
            return keytable.code[scan - FIRSTSCAN];
        Dbeep();  // a key the shell has no code for
    }
}

int Kget() {
    if (pushback != -1) {
        int k = pushback;
        pushback = -1;
        return k;
    }
    return Kread();
}

void Kunget(int key) {
    if (pushback != -1) syserr("Kunget");
    pushback = key;
}

int Kready() {
    if (pushback != -1 || haspending) return 1;
    uint16_t key = 0;
    return bios_keyready(&key) ? 1 : 0;
}

void Kflush() {
    pushback = -1;
    haspending = 0;
    pending = 0;
    uint16_t key = 0;
    while (bios_keyready(&key)) bios_readkey();
}
