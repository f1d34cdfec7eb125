// The guide's resident data area: where it lies in the program's memory block and what
// it holds. The block starts with the program prefix; at offset 100h the resident
// code's entry (its first bytes, 50h 1Eh, are what a second start looks for), then the
// private stack, then the data area: the help image, the screen save buffer, the state
// variables, the prompt pattern and the page records behind it.
#pragma once
#include <cstdint>

enum {
    RES_CODE = 0x100,         // offset of the resident code in the block
    RES_CODESIZE = 16,
    RES_STACK = 160,
    RES_DATAPARA = (RES_CODE + RES_CODESIZE + RES_STACK) / 16,  // 1Bh: prefix to data
    RES_SIGNATURE = 0x1E50,   // the word at offset 100h of a resident copy
    RES_SAVE = 4000,          // the screen save buffer
    RES_CMDLINE = 81,         // 80 characters and the '$'
};

// kstate bits.
enum : uint8_t {
    KS_NOCMD = 0x08,     // no command line could be captured
    KS_INDEX = 0x10,     // open the index view when the pop-up opens
    KS_KEEP = 0x20,      // Alt+Esc: keep the help on screen
    KS_ARMED = 0x40,     // an Enter is being handled or the pop-up is open
};

// The state variables, packed as they lie in the data area.
struct __attribute__((packed)) KVars {
    uint8_t kstate;
    uint8_t vmode;
    uint8_t wattr, hattr, battr;    // window, highlight and bar attributes
    uint8_t crow, ccol;             // the cursor at capture
    uint8_t cmdline[RES_CMDLINE];   // the captured command line, ended by '$'
    uint16_t current;               // the current entry: offset of its cmdindex word
    uint8_t chunk;                  // the current chunk of the entry view
    uint8_t page;                   // the page shown: slot + 1, or 0
    uint8_t indexview;              // the index view's key meanings are in force
    uint16_t patlen;                // the prompt pattern's length
    uint16_t pagetab[10];           // near pointers to the page records, F1 to F10
    uint16_t resend;                // the first byte after the last page record
    uint64_t oldvec;                // the keyboard vector in force before
};
static_assert(sizeof(KVars) == 125, "KVars layout");

// The resident data area of this program (set by the installer).
struct ResData {
    uint8_t* ds;          // the data area: the help image at offset 0
    unsigned save;        // offset of the screen save buffer
    unsigned vars;        // offset of KVars
    unsigned pattern;     // offset of promptpat
};
extern ResData res;

inline KVars* kv() {
    return reinterpret_cast<KVars*>(res.ds + res.vars);
}
