// The dBASE view: the header of a dBASE II or III file read once, then a description of
// the database line by line (a summary, the field table, every record as stored).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    DBFMAXFIELDS = 128,   // field descriptors a header may hold
    DBFNAMELEN = 10,      // characters of a field name
    DBFMINLINE = 96,      // the line buffer holds at least the longest summary line
};

// Results of dbfopen besides 0 (accepted).
enum {
    DBF_BAD = -1,         // numbers no real file has, or a record too long to hold
    DBF_SHORT = -2,       // the file ends inside the header
    DBF_KIND = -3,        // the first byte names neither dBASE II nor dBASE III
    DBF_FIELDS = -4,      // more than 128 field descriptors
};

struct DBFFIELD {
    char name[DBFNAMELEN + 1];   // trailing blanks removed
    char type;                   // as stored
    int16_t width;
    int16_t dec;
};
static_assert(sizeof(DBFFIELD) == 16, "a field: name, type, width, decimals");

struct DBFHEAD {
    uint8_t version;      // 2 or 3
    uint32_t records;
    int16_t fields;       // -1 while the descriptors are read
    int16_t month, day, year;   // as stored (dBASE III: years since 1900)
    uint16_t reclen;      // bytes per record, the deletion flag included
    uint16_t hdrlen;      // file offset of the first record
    DBFFIELD field[DBFMAXFIELDS];
};

// Read the header from the stream at the start of the file. 0: accepted, the stream at
// the first record; otherwise one of the results above and nothing kept.
int dbfopen(FILE* fp);
// Display line n (from 1); a record line reads the next record from the stream. Null
// after the last line, or when a record cannot be read whole. The text lives until the
// next call.
const char* dbfline(FILE* fp, long n);
// Release the header and the line buffer (again: nothing).
void dbfclose();
// The header held, or null.
const DBFHEAD* dbfhead();
