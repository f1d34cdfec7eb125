// dBASE headers and records from any bytes: dbfopen must accept or refuse without
// reading outside its buffers, and every line of an accepted file must be a bounded,
// terminated text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "view/dbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!fp)
        return 0;
    int r = dbfopen(fp);
    if (r != 0 && r != DBF_BAD && r != DBF_SHORT && r != DBF_KIND && r != DBF_FIELDS)
        std::abort();
    if (r == 0) {
        const DBFHEAD* h = dbfhead();
        if (!h || h->fields < 0 || h->fields > DBFMAXFIELDS || h->reclen == 0)
            std::abort();
        // The summary, the fields and as many records as the bytes hold (a bounded few).
        size_t room = h->reclen + 10u > unsigned(DBFMINLINE) ? h->reclen + 10u : unsigned(DBFMINLINE);
        for (long n = 1; n < 4 + h->fields + 2 + 2000; n++) {
            const char* s = dbfline(fp, n);
            if (!s)
                break;
            if (std::strlen(s) >= room)
                std::abort();
        }
    } else if (dbfhead()) {
        std::abort();   // a refused header keeps nothing
    }
    dbfclose();
    std::fclose(fp);
    return 0;
}
