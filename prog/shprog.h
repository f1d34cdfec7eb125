// The Program Setup Table: the programs the user works with, each under a short name
// with its DOS command, the extension of the documents it opens, the memory it needs,
// whether the Programs menu lists it and whether its command line is completed before
// it runs. The shell runs programs by extension and by name through it, builds the
// Programs menu from it and asks it whether a program needs the shell out of memory.
//
// The table is kept in config.vnt, a text file of one record a line:
//
//   Vantor program setup 1
//   # Row | Name | Ext | Mem(K) | Menu? | Prompt? | Command
//    1|WS|DOC|0|y|n|WS
//
// The first line names the format and its version; lines beginning with "#" and
// blank lines are passed over. A record gives its row (1 to 30) and the six fields,
// separated by "|"; the command is the rest of the line, so it may hold "|" itself.
// Blanks around a field are not part of it. Only rows that hold a program are written.
#pragma once
#include "toolkit/menu.h"
#include <cstdint>
#include <cstdio>

enum {
    PROGRECS = 30,      // rows of the table
    PROGNAMELEN = 8,
    PROGEXTLEN = 3,
    PROGCMDLEN = 20,
    PROGMENUMAX = 15,   // programs the Programs menu lists at most
    PROGFIELDS = 6,     // fields of a record, in form order
};

#pragma pack(push, 1)
struct PROGREC {
    char name[PROGNAMELEN + 1];       // short name, the Programs menu item
    char ext[PROGEXTLEN + 1];         // extension of its documents, without the point
    int16_t mem;                      // memory it needs, in K
    uint8_t menu;                     // 1: listed in the Programs menu
    uint8_t prompt;                   // 1: the command line is completed before it runs
    char command[PROGCMDLEN + 1];     // the DOS command that runs it
};
#pragma pack(pop)
static_assert(sizeof(PROGREC) == 38, "PROGREC: 9 + 4 bytes of text, a word, two flags, 21 bytes");

extern PROGREC progtable[PROGRECS];

// At start-up, after the menu bar exists: read config.vnt from configpath (when
// start-up found one) and build the Programs menu.
void proginit();
// Where the table is saved: the path start-up looked at (also when it found no
// config.vnt there), so that the next start from the same place reads it. Without
// one, configpath.
void progwhere(const char* path);
// Build the Programs menu from the table; the shell puts it in the bar as it installs
// the bar next.
void progmenu();
extern MENUITEM* progitems;   // the Programs menu built last, null before the first
extern int progversion;       // counts the menus built, so that a rebuilt one is seen
void progsetup();   // the Program Setup form

const char* extprog(const char* ext);   // command of the first record for an extension
int progfind(const char* name);          // 1 and the record selected, or 0
const char* progcmd(const char* name);   // progfind, then its command, or null
int progprompt();                        // the selected record's prompt flag
int progmem(const char* name);           // 2 unknown, 1 needs more than is free, 0 fits

// Store the edited text of field col (0-5, form order) in a record: blanks around it
// removed, then cut to the field's size.
void storefield(PROGREC* rec, int col, const char* text);

// config.vnt. progread fills table (emptied first) with the records of a stream opened
// for reading; the result is the number of lines that could not be taken (0 for a
// sound file). progformat puts the file's text, lines ended in CR LF, into buf: its
// length, or -1 when it does not fit (PROGTEXTMAX always does). progwrite writes that
// text to a binary stream; 0, or -1 when the write failed.
enum { PROGTEXTMAX = 2048 };
int progread(FILE* f, PROGREC table[PROGRECS]);
int progformat(char* buf, size_t size, const PROGREC table[PROGRECS]);
// The same for a save over the old file's text (oldlen bytes, or null for none): its
// comments, blank lines and lines the reader passes over stay where they were, each
// record takes the place of its row's line, and rows new to the file go before the next
// row's line (or at the end). The length, or -1 when it does not fit (2 * oldlen +
// 2 * PROGTEXTMAX always does).
int progmerge(const char* old, size_t oldlen, char* buf, size_t size, const PROGREC table[PROGRECS]);
int progwrite(FILE* f, const PROGREC table[PROGRECS]);
// Write the table to config.vnt, whole or not at all; 1 when saved. A failure says so.
int progsave();
