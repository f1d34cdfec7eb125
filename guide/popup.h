// The guide's resident part: the keyboard handler and the pop-up with the command
// index, the entries' explanations and the help pages.
#pragma once
#include <cstdint>

// The keyboard handler (vector 09h): non-zero when it kept the key (Alt+Enter with a
// pop-up), 0 to chain it on.
int kelda_key(uint16_t key);

// Capture the command line off the screen and look it up (sets kstate and the current
// entry); 0, or -1 in a video mode the pop-up does not work in.
int kelda_capture();

// The index lookup: the entry (offset of its cmdindex word) for the typed text of n
// characters, starting from the entry selected before; *exact says whether it was found
// exactly.
unsigned kelda_lookup(const uint8_t* typed, int n, unsigned before, int* exact);

// Exchange a page record's characters with the screen cells it covers, XOR their
// attributes with 77h and the Fn name cells' with 80h (shows the page, or takes it away).
void kelda_page(int slot);

// The entry's name (bit 7 removed), up to max characters; its length.
int kelda_name(unsigned entry, char* out, int max);
