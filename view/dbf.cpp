// The dBASE view: header decoding and the display lines of the description.
#include "view/dbf.h"

#include <cstring>

#include "dos/alloc.h"
#include "dos/syserr.h"

namespace {

// One file is held at a time: dbfopen fills the header record and sizes the line buffer, dbfline
// formats into that buffer, and dbfclose puts all three back to empty.
DBFHEAD* head = nullptr;
char* line = nullptr;       // the line buffer
unsigned linesize = 0;

// Built byte by byte, low byte first, so neither alignment nor the host's byte order matters.
unsigned word(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t dword(const uint8_t* p) { return word(p) | (static_cast<uint32_t>(word(p + 2)) << 16); }

// Refuse the file: nothing stays allocated.
int refuse(int code) {
    dbfclose();
    return code;
}

// A name from the first 10 bytes of a descriptor: up to a NUL, trailing blanks removed.
void takename(char* name, const uint8_t* p) {
    // The scan stops at 10 characters, which leaves the eleventh byte of the field's name for the
    // NUL.
    int n = 0;
    while (n < DBFNAMELEN && p[n])
        n++;
    std::memcpy(name, p, n);
    while (n > 0 && name[n - 1] == ' ')
        n--;
    name[n] = 0;
}

}  // namespace

int dbfopen(FILE* fp) {
    if (!head)
        head = static_cast<DBFHEAD*>(zalloc(sizeof(DBFHEAD)));
    int c = std::fgetc(fp);
    if (c == EOF)
        return refuse(DBF_SHORT);
    unsigned rest, dsize;
    // Only the low two bits decide, so 0x83 is taken as version 3 just like 0x03.
    switch (c & 3) {
    case 3: head->version = 3; rest = 31; dsize = 32; break;
    case 2: head->version = 2; rest = 7; dsize = 16; break;
    default: return refuse(DBF_KIND);
    }
    // The first byte is already consumed, so h[0] is file offset 1.
    uint8_t h[31];
    if (std::fread(h, 1, rest, fp) != rest)
        return refuse(DBF_SHORT);
    if (head->version == 2) {
        head->records = word(h);
        head->month = h[2];
        head->day = h[3];
        head->year = h[4];
        head->reclen = static_cast<uint16_t>(word(h + 5));
        // A fixed header size: 8 bytes, 32 descriptors of 16 bytes and the terminator make 521.
        head->hdrlen = 521;
    } else {
        head->year = h[0];
        head->month = h[1];
        head->day = h[2];
        head->records = dword(h + 3);
        head->hdrlen = static_cast<uint16_t>(word(h + 7));
        head->reclen = static_cast<uint16_t>(word(h + 9));
    }
    // Every record holds at least its deletion flag; a record length the allocator
    // cannot give a buffer for is no file this view can show.
    if (head->reclen == 0)
        return refuse(DBF_BAD);
    if (line)
        dfree(line);
    // A record line needs 5 characters of number and colon, the record and a NUL. A length of 50
    // gives 60, raised to 96; 200 gives 210.
    linesize = head->reclen + 10u < unsigned(DBFMINLINE) ? unsigned(DBFMINLINE) : head->reclen + 10u;
    line = static_cast<char*>(dmalloc(linesize));
    if (!line)
        return refuse(DBF_BAD);
    head->fields = -1;
    // With version 3 and two fields this ends at 32 + 2 * 32 + 1 = 97, the least header length
    // accepted below.
    unsigned long at = 1 + rest;   // bytes of the header read so far
    for (;;) {
        c = std::fgetc(fp);
        if (c == EOF || c == 0xFF)
            return refuse(DBF_SHORT);
        at++;
        if (c == 0x0D)
            break;
        uint8_t d[32];
        d[0] = static_cast<uint8_t>(c);
        if (std::fread(d + 1, 1, dsize - 1, fp) != dsize - 1)
            return refuse(DBF_SHORT);
        at += dsize - 1;
        // From -1, the first descriptor gets index 0 and the 129th is refused before it is stored.
        if (++head->fields >= DBFMAXFIELDS)
            return refuse(DBF_FIELDS);
        DBFFIELD* f = &head->field[head->fields];
        takename(f->name, d);
        f->type = static_cast<char>(d[11]);
        f->width = head->version == 2 ? d[12] : d[16];
        f->dec = head->version == 2 ? d[15] : d[17];
    }
    // The last index becomes a count; a header without descriptors gives 0.
    head->fields++;
    // The records cannot begin inside the descriptors just read.
    if (head->hdrlen < at)
        return refuse(DBF_BAD);
    if (std::fseek(fp, head->hdrlen, SEEK_SET) != 0)
        return refuse(DBF_SHORT);
    return 0;
}

const char* dbfline(FILE* fp, long n) {
    if (!head || !line || head->fields < 0 || n < 1)
        return nullptr;
    switch (n) {
    case 1:
        std::snprintf(line, linesize, "dBASE %s; Updated %d/%d/%d; %d Fields; %u Bytes Per Record; %lu Records",
                      head->version == 2 ? "II" : "III", head->month, head->day, head->year, head->fields,
                      static_cast<unsigned>(head->reclen), static_cast<unsigned long>(head->records));
        return line;
    case 2: return "";
    case 3: return "Field  Field Name  Type  Width  Dec";
    case 4: return "-----  ----------  ----  -----  ---";
    }
    long k = n - 4;
    if (k <= head->fields) {
        const DBFFIELD* f = &head->field[k - 1];
        std::snprintf(line, linesize, "%3ld    %-10s   %c    %4d   %2d", k, f->name, f->type, f->width, f->dec);
        return line;
    }
    if (k == head->fields + 1)
        return "";
    long r = k - head->fields - 1;
    if (static_cast<unsigned long>(r) > head->records)
        return nullptr;
    std::snprintf(line, linesize, "%4ld:", r);
    // The number only labels the line: the bytes come from wherever the stream stands, so a caller
    // that jumps must seek first.
    if (std::fread(line + 5, 1, head->reclen, fp) != head->reclen)
        return nullptr;
    line[5 + head->reclen] = 0;
    return line;
}

void dbfclose() {
    if (head)
        dfree(head);
    if (line)
        dfree(line);
    // The nulls let a repeated close do nothing and make the next dbfopen allocate afresh.
    head = nullptr;
    line = nullptr;
    linesize = 0;
}

// The pointer is good only until dbfclose, which a refused dbfopen also calls.
const DBFHEAD* dbfhead() { return head; }
