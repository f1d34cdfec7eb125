// The file operations: copy, delete, rename, move and attribute changes of one name at a
// time, the run of one of them over a list of names, and the modeless dialog at the foot
// of the directory window that builds the list (the tagged files, the current entry, or
// typed names and patterns) and the destination.
//
// Every single-file operation takes (source, destination), reports its failures in the
// error window and its progress and success on the status line, and returns 1 on
// success, 0 on failure. Delete and Attrib ignore the destination.
#pragma once
#include <cstdint>

enum {
    COPYBUF = 0x7E00,   // the copy's block: 63 sectors, taken from DOS's memory for each copy
    SRCMAX = 500,       // names in a source list
    SRCTEXTMAX = 100,   // a source text this long or longer is refused
    FIELDBUF = 69,      // a field's first buffer; the editor enlarges it to the field's width
};

// The attribute setting of Attrib: with clear 0 the new attribute is the old one OR the
// value, with clear 1 the old one AND the value.
struct ATTRSET {
    uint16_t value;
    uint16_t clear;
};
extern ATTRSET attrset;

int filecopy(const char* src, const char* dst);
int filedel(const char* path, const char* ignored);
int fileren(const char* src, const char* dst);
int filemove(const char* src, const char* dst);
int fileattr(const char* path, const char* ignored);
int renmove(const char* src, const char* dst);   // the core of Rename and Move
// Run the dialog's operation over its source list, with the "To" text as destination
// (todir: the "To" text names a directory). 1 when every name succeeded.
int filerun(int todir);

// The dialog.
void fileop(int code);      // 'C' Copy, 'D' Delete, 'M' Move, 'R' Rename, 'A' Attrib
void attrop(int choice);    // 0 READ-ONLY, 1 WRITABLE, 2 BACKED-UP, 3 NOT-BACKED-UP
// One run of the dialog: 0 when it closed, or a key for the main loop to handle while
// the dialog stays open.
int fileshow();
int srcval();               // build the source list from the source field: 1 or 0
int fileclose();            // 1 if the dialog was open
void filefree();            // free the source list

// For tests: a field's text as if typed (0 source, 1 "To"), and the source list.
void filesettext(int field, const char* text);
char* const* filelist(int* count);
// Source name i of either kind of list (the tagged entries or the typed names).
const char* filesource(int i);
