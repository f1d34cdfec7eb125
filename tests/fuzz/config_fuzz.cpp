// config.vnt as the Program Setup Table reads it: any bytes give a table whose fields
// are terminated text of their sizes, and that table written out and read again comes
// back the same, with no line found damaged; saved over the same bytes (their other
// lines kept), it fits the room it is given and reads back the same as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prog/shprog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
    if (!in)
        return 0;
    if (!size)
        fgetc(in);   // an empty input: nothing to read
    static PROGREC table[PROGRECS], back[PROGRECS];
    progread(in, table);
    fclose(in);
    for (const PROGREC& r : table) {
        if (memchr(r.name, 0, sizeof r.name) == nullptr || memchr(r.ext, 0, sizeof r.ext) == nullptr ||
            memchr(r.command, 0, sizeof r.command) == nullptr || r.menu > 1 || r.prompt > 1)
            abort();
    }
    char* text = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&text, &len);
    if (!out)
        return 0;
    if (progwrite(out, table) != 0)
        abort();
    fclose(out);
    FILE* again = fmemopen(text, len, "rb");
    if (!again) {
        free(text);
        return 0;
    }
    if (progread(again, back) != 0 || memcmp(table, back, sizeof table) != 0)
        abort();
    fclose(again);
    free(text);

    size_t room = 2 * size + 2 * PROGTEXTMAX;
    char* merged = static_cast<char*>(malloc(room));
    if (!merged)
        return 0;
    int n = progmerge(reinterpret_cast<const char*>(data), size, merged, room, table);
    if (n < 0)
        abort();
    FILE* kept = fmemopen(merged, n ? static_cast<size_t>(n) : 1, "rb");
    if (kept) {
        if (!n)
            fgetc(kept);
        progread(kept, back);
        if (memcmp(table, back, sizeof table) != 0)
            abort();
        fclose(kept);
    }
    free(merged);
    return 0;
}
