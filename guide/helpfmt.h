// The guide's packed help: the layout its packer writes and its pop-up reads.
//
// The help image lies at the start of the resident data area (offsets below are from
// there, as near pointers): `codetab` (128 bytes, one per 7-bit code: a value below 80h
// is the character itself, 80h or more the offset from codetab to a letter pair), then
// `pairtab` (two characters per pair, first the low byte), then `cmdindex` (a 0 word,
// a word per entry sorted by name, a 0 word), then the entries and the chunk texts.
//
// Entry: the syntax line ended by '$' (bit 7 marks a character to type), then groups of
// a position byte and a 16-bit near pointer to a chunk text, ended by a 0 byte where the
// next position would be (the first group's position is 0).
// Chunk text: line records ended by '$' where the next record would begin: a 16-bit
// word (low 12 bits the screen offset row * 160 + column * 2, bits 13-15 the label
// code), a count n, then the n 7-bit codes packed most significant bit first.
#pragma once
#include <cstdint>

enum {
    HELP_CODETAB = 0,       // offset of codetab in the help image
    HELP_PAIRTAB = 128,     // pairtab follows codetab directly
    HELP_MAXPAIRS = 64,
    HELP_END = '$',         // ends a syntax line and a chunk text
    HELP_TEXTCOL = 19,      // where explanation lines start (an 8-character label at 9)
    HELP_FIRSTROW = 8,      // the first row of a chunk's text (row 7 stays with the entry)
    PAGE_HEAD = 11,         // a page record's head: name 7, row, column, rows, width
    PAGE_SLOTS = 10,        // F1 to F10
    PAGE_INDEX = 7,         // the F8 slot: the index view
};

// The texts of label codes 1 to 7.
extern const char* const help_labels[8];

// Read a little-endian word.
inline unsigned help_word(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// Unpack the line record at rec: its characters (at most 2 n) into chars, their number
// into *count; returns the record's size. The label is not among them (help_labels).
int help_unpack(const uint8_t* image, const uint8_t* rec, uint8_t* chars, int* count);
