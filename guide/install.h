// The guide's installer: the checks, the resident-copy search, the banner, the prompt
// pattern, the resident data with its page records, the keyboard vector and the
// resident end; from a Linux shell it then starts the session's command processor.
#pragma once
#include <cstdint>

enum { PAT_MAX = 512 };

// The prompt pattern for a PROMPT value (null: no PROMPT): its bytes into out (at most
// PAT_MAX), their number into *len. 0, or -1 when the last line holds $E or $P.
int kelda_promptpat(const char* value, uint8_t* out, int* len);

// Is a resident copy in memory below this program (the memory control blocks with the
// resident code's first word)?
int kelda_resident();

// Lay out the resident data at ds with the pattern: the help image, the save buffer,
// the state, the pattern and the page records; returns the resident end.
unsigned kelda_layout(uint8_t* ds, const uint8_t* pat, int patlen);

// The program: options, installation, the command processor. Returns the exit code.
int kelda_main(int argc, char** argv);
