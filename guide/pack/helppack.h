// The guide's help packer: reads the readable help source (entries, their syntax lines
// and explanation chunks, the pages) and packs it into the help image of helpfmt.h and
// the page records.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PK_ENTRIES = 24,
    PK_CHUNKS = 16,
    PK_LINES = 24,
    PK_TEXT = 80,
    PK_PAGES = 9,        // the placeholder, F1 to F7, the index marker
    PK_PAGEROWS = 25,
    PK_IMAGE = 16384,
    PK_PAGEBYTES = 4096,
};

struct PkLine {
    int row, col, label;
    int n;
    char text[PK_TEXT + 1];
};

struct PkChunk {
    int pos;
    int nlines;
    PkLine lines[PK_LINES];
};

struct PkEntry {
    uint8_t syntax[PK_TEXT + 1];   // display characters, bit 7 marks one to type
    int len;
    int nchunks;
    PkChunk chunks[PK_CHUNKS];
};

struct PkPage {
    char name[8];
    int row, col, rows, width;
    uint8_t cells[PK_PAGEROWS][PK_TEXT];
};

struct PkHelp {
    int nentries;
    PkEntry entries[PK_ENTRIES];
    int npages;
    PkPage pages[PK_PAGES];
    int slots[10];          // page per key F1 to F10 (0: the placeholder)
    // Packed:
    int npairs;
    uint8_t pairs[64][2];
    uint8_t image[PK_IMAGE];
    int imagesize;
    int indexoff;           // offset of cmdindex in the image
    uint8_t pagebytes[PK_PAGEBYTES];
    int pagesize;
    int pageoff[PK_PAGES];  // where each page record starts in pagebytes
    long plainsize;         // the explanations as plain text: lines as they read, line ends
    int textsize;           // packed: codetab, pairtab and the chunk texts
};

// Parse the source; 0, or -1 with a message (line number and what is wrong) in err.
int pk_parse(const char* src, size_t n, PkHelp* h, char* err, size_t errsize);
// Choose the pairs and pack; 0, or -1 with a message in err.
int pk_pack(PkHelp* h, char* err, size_t errsize);
