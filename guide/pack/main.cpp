// kelda-pack SOURCE OUTPUT: pack the guide's help source into a C++ file of the help
// image and the page records (guide/helpdata.h declares them).
#include <cstdio>
#include <cstring>

#include "guide/pack/helppack.h"

namespace {

char g_src[1 << 18];
PkHelp g_help;

void bytes(FILE* f, const char* name, const uint8_t* b, int n) {
    std::fprintf(f, "const uint8_t %s[%d] = {", name, n > 0 ? n : 1);
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%s%d,", i % 24 ? "" : "\n    ", b[i]);
    if (n == 0)
        std::fprintf(f, "0");
    std::fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelda-pack SOURCE OUTPUT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    size_t n = std::fread(g_src, 1, sizeof g_src, in);
    bool whole = std::feof(in) != 0;
    std::fclose(in);
    if (!whole) {
        std::fprintf(stderr, "%s: too large\n", argv[1]);
        return 1;
    }
    char err[200];
    if (pk_parse(g_src, n, &g_help, err, sizeof err) != 0 || pk_pack(&g_help, err, sizeof err) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], err);
        return 1;
    }
    // Written beside the target and put in place whole.
    char tmp[4200];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", argv[2]);
    FILE* f = std::fopen(tmp, "w");
    if (!f) {
        std::perror(tmp);
        return 1;
    }
    std::fprintf(f, "// Made by kelda-pack from the help source: do not edit.\n");
    std::fprintf(f, "#include \"guide/helpdata.h\"\n\n");
    bytes(f, "help_image", g_help.image, g_help.imagesize);
    std::fprintf(f, "const unsigned help_imagesize = %d;\n", g_help.imagesize);
    std::fprintf(f, "const unsigned help_indexoff = %d;\n", g_help.indexoff);
    std::fprintf(f, "const unsigned help_entries = %d;\n", g_help.nentries);
    std::fprintf(f, "const unsigned help_pairs = %d;\n", g_help.npairs);
    std::fprintf(f, "const unsigned long help_plainsize = %ld;\n", g_help.plainsize);
    std::fprintf(f, "const unsigned help_textsize = %d;\n", g_help.textsize);
    bytes(f, "help_pagerecs", g_help.pagebytes, g_help.pagesize);
    std::fprintf(f, "const unsigned help_pagesize = %d;\n", g_help.pagesize);
    std::fprintf(f, "const unsigned help_npages = %d;\n", g_help.npages);
    std::fprintf(f, "const unsigned help_pageoff[%d] = {", g_help.npages);
    for (int i = 0; i < g_help.npages; ++i)
        std::fprintf(f, "%d,", g_help.pageoff[i]);
    std::fprintf(f, "};\nconst int help_slots[10] = {");
    for (int i = 0; i < 10; ++i)
        std::fprintf(f, "%d,", g_help.slots[i]);
    std::fprintf(f, "};\n");
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp, argv[2]) != 0) {
        std::perror(argv[2]);
        std::remove(tmp);
        return 1;
    }
    return 0;
}
