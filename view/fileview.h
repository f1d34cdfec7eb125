// The file viewer: one file shown read-only in a full-screen frame, as text lines, as a
// hex dump or (a .dbf file) as the description of a dBASE database, paged with the
// cursor keys; the menus stay usable from inside it.
#pragma once
#include <cstdint>
#include <cstdio>

enum {
    VIEWROWS = 21,      // text rows of the viewer
    VIEWCOLS = 78,      // text columns
    VIEWLINE = 255,     // characters kept of a text line, before and after tab expansion
    VIEWHEX = 77,       // characters of a hex dump line
    VIEWPAGES = 1000,   // pages whose start the viewer remembers
    VIEWSTEP = 60,      // columns moved by the left and right keys
    VIEWPROBE = 200,    // bytes that decide between text and hex
    VIEWBUF = 32768,    // bytes read from the file at a time
};

// Where a page began: the file position of its first line (-1 when the position lies
// beyond what a seek can reach) and that line's number.
struct VIEWPAGE {
    int32_t pos;
    int32_t line;
};
static_assert(sizeof(VIEWPAGE) == 8, "a page: a 32-bit position and a 32-bit line number");

// The viewer's reading of its stream: large reads into one buffer, the position in the
// file kept in 64 bits.
struct VIEWIN {
    FILE* fp;
    uint8_t* buf;    // VIEWBUF bytes
    int len;         // bytes in buf
    int at;          // next byte to hand out
    int64_t base;    // file position of buf[0]
    int err;         // a read failed (until the next seek)
    int next[2];     // index of the next LF and CR in buf at or after `at` (len: none),
                     // valid while not below `at`
};

// Show the file; -> the command chosen from the menus inside the viewer ("CR" for F5),
// for the caller to carry out, or null.
const char* fileview(const char* path);

// The pieces of the viewer, also used by the tests.
void vinit(VIEWIN* in, FILE* fp, uint8_t* buf);
int vgetc(VIEWIN* in);                   // the next byte, or EOF
int64_t vtell(const VIEWIN* in);
int vseek(VIEWIN* in, int64_t pos);      // 0, or -1 when the stream cannot seek there
int vread(VIEWIN* in, uint8_t* out, int n);  // -> bytes read
// 'T' when the bytes are text (printable, or TAB, LF, FF, CR, SUB), otherwise 'H'.
int viewmode(const uint8_t* bytes, int n);
// The next text line, tabs expanded, into out (VIEWLINE + 1 bytes) -> its length, or -1
// when the file holds no further line.
int textline(VIEWIN* in, char* out);
// The hex dump line of n (1 to 16) bytes at file position pos into out (VIEWHEX + 1).
void hexformat(int64_t pos, const uint8_t* bytes, int n, char* out);
// The next hex dump line -> VIEWHEX, or -1 at the end of the file.
int hexline(VIEWIN* in, char* out);
