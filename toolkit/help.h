// Context help: the help window, topic look-up in HELP.VNT and its tag table.
#pragma once
#include <cstdint>

enum {
    HTAGLEN = 5,       // tags compare on their first 5 characters
    HLINELEN = 100,    // line buffer (98 characters, newline, terminator)
    HMAXTOC = 21,      // contents items per topic
    HHISTORY = 20,     // topic history depth
    HTAGGROW = 10,     // tag table starts at and grows by this many entries
    HROWS = 21,        // help window interior rows
    HCOLS = 78,        // help window interior columns
};

// One recorded tag: the tag (5 characters and a terminator) and the file position of
// the line after its @ line.
struct HELPTAG {
    char tag[HTAGLEN + 1];
    int32_t pos;
};
static_assert(sizeof(HELPTAG) == 12, "HELPTAG is six bytes of tag and a 32-bit position");

// One item of a topic's table of contents.
struct HELPTOC {
    char tag[HTAGLEN + 1];
    char* title;   // allocated copy
    int16_t row;   // window row it is shown on
};

// The full path of the help file, handed over by the shell at start-up (it points into
// the shell's state record). When null or empty, "HELP.VNT" is looked for in the
// current directory and then along PATH.
extern const char* helppath;

void TKhelp(const char* tag);            // null: nothing; "": "top"
int hseek(const char* tag);              // 1 found (file positioned at the text), 0 not
void storetag(const char* tag, long pos);

// For tests: the tag table, the shown topic and its contents.
int helptagcount();
const HELPTAG* helptag(int i);
void helpreset();   // forget the tag table and close the file (a new help file)
