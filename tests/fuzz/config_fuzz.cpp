// config.vnt as the Program Setup Table reads it: any bytes give a table whose fields
// are terminated text of their sizes, and that table written out and read again comes
// back the same, with no line found damaged.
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
    return 0;
}
