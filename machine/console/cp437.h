// Code page 437, the PC's character set, and Unicode: the glyph each byte shows as on
// the terminal, and the other way round, the nearest code page 437 byte for a Unicode
// character (typed keys, text a program sends in UTF-8).
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode code point shown for a byte: the PC's glyphs, also for the control
// bytes (01h is a smiling face, 1Ah an arrow). 00h shows as a blank, FFh as a
// no-break space.
uint32_t cp437_to_unicode(uint8_t ch);

// The byte's glyph as UTF-8 (1-3 bytes, not terminated); returns the length.
int cp437_utf8(uint8_t ch, char* out);

// The code page 437 byte for a Unicode code point: the exact one where the code page
// has it (for the glyphs of 01h-1Fh and 7Fh too), else a near one (a letter without
// its accent, a light line for a heavy one, straight quotes for curly ones), else -1.
// Control characters below 20h map to themselves.
int cp437_from_unicode(uint32_t cp);

// Decode one UTF-8 character from s (n bytes available). Returns the number of bytes
// it takes (1-4) and the code point, 0 when more bytes are needed to tell, or -1 for
// a malformed byte (skip one byte).
int utf8_decode(const char* s, size_t n, uint32_t* cp);

// The byte's stand-in on a terminal that takes no UTF-8: with line_drawing, lines,
// corners, shades and a few signs as letters of the terminal's line-drawing set (DEC
// special graphics, *acs set); everything else, or all without line_drawing, as a
// plain ASCII character (a letter without its accent, + for a corner, # for a block).
char cp437_standin(uint8_t ch, bool line_drawing, bool* acs);
