// The file operation engine: copy, delete, rename, move and attribute changes of one
// name at a time. Every operation takes (source, destination), reports its failures in
// the error window and its progress and success on the status line, and returns 1 on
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
