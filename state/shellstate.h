// The shell's persistent state: one 848-byte record, handed as one block to and from
// the host between runs, so its layout is fixed (little-endian words, strings
// NUL-terminated within their fields).
#pragma once
#include <cstddef>
#include <cstdint>

enum { SS_MAGIC = 12345, SS_SIZE = 848 };

// Mode bits of screenflags.
enum {
    SF_START = 1,    // set at start-up
    SF_DIR = 2,      // the directory window is shown
    SF_TREE = 4,     // the tree window is shown
    SF_FILEOP = 8,   // a tagged-file operation window takes the keys
    SF_SEARCH = 16,  // a file search is in progress
};

// hostflags: the menu program is installed.
enum { HF_TORVMENU = 2 };

#pragma pack(push, 1)
struct SHELLSTATE {
    uint16_t magic;          //   0
    uint16_t hostflags;      //   2 host
    uint8_t reserved1[4];    //   4
    uint16_t overlaidfree;   //   8 host: K for an overlaid program
    uint8_t reserved2[2];    //  10
    char homedir[74];        //  12 host: folder of the shell's files
    uint16_t hosted;         //  86 host: nonzero when a host can run overlaid programs
    uint16_t resident;       //  88
    uint16_t screenflags;    //  90
    char sortorder;          //  92 N, D, S or T
    uint16_t brief;          //  93
    char curdrive;           //  95
    char curdir[70];         //  96
    char pattern[13];        // 166
    uint16_t event;          // 179 next history event number
    char history[512];       // 181
    uint16_t hasdriveb;      // 693
    char helppath[70];       // 695
    char configpath[70];     // 765
    char lastname[13];       // 835
};
#pragma pack(pop)

static_assert(sizeof(SHELLSTATE) == SS_SIZE, "shellstate must be 848 bytes");
static_assert(offsetof(SHELLSTATE, hosted) == 86);
static_assert(offsetof(SHELLSTATE, sortorder) == 92);
static_assert(offsetof(SHELLSTATE, brief) == 93);
static_assert(offsetof(SHELLSTATE, curdir) == 96);
static_assert(offsetof(SHELLSTATE, pattern) == 166);
static_assert(offsetof(SHELLSTATE, event) == 179);
static_assert(offsetof(SHELLSTATE, history) == 181);
static_assert(offsetof(SHELLSTATE, hasdriveb) == 693);
static_assert(offsetof(SHELLSTATE, helppath) == 695);
static_assert(offsetof(SHELLSTATE, configpath) == 765);
static_assert(offsetof(SHELLSTATE, lastname) == 835);

extern SHELLSTATE shellstate;
