// The guide's help as packed at build time (kelda-pack writes the definitions from the
// help source): the help image (helpfmt.h), and the page records as loaded, in their
// order (the placeholder first), with the record of each key F1 to F10.
#pragma once
#include <cstdint>

extern const uint8_t help_image[];
extern const unsigned help_imagesize;
extern const unsigned help_indexoff;   // cmdindex in the image
extern const unsigned help_entries;
extern const unsigned help_pairs;
extern const unsigned long help_plainsize;  // the explanations as plain text (lines as they read)
extern const unsigned help_textsize;        // the same packed: codetab, pairtab, chunk texts
extern const uint8_t help_pagerecs[];
extern const unsigned help_pagesize;
extern const unsigned help_npages;
extern const unsigned help_pageoff[];
extern const int help_slots[10];
