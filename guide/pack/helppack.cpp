// The guide's help packer: the readable source into the help image and page records.
//
// Source, line by line ('#' at the start of a line is a comment):
//   [page NAME ROW COL]   a page; its rows follow as |text| (the side bars are added)
//   [index]               the F8 slot's marker record
//   [entry]               an index entry; "syntax: ..." gives its syntax line, with the
//                         characters to type in {braces}
//   [chunk] / [chunk X]   an explanation chunk: the first explains the command, the
//                         others the part of the syntax line that starts with X
//   Purpose: Options: Remarks: Example:   a line with its label; the text starts in the
//                         tenth column of the source line, continuation lines are
//                         indented to it (a paragraph of its own indented further
//                         keeps its indent); Chars: and Pipes: take labels 6 and 7;
//                         "Type: Internal" and "Type: External" go on row 7
//   an empty line leaves a row empty
// In page rows and texts \xNN is the byte NN and \\ a backslash.
#include "guide/pack/helppack.h"

#include <cstdio>
#include <cstring>

#include "guide/helpfmt.h"

namespace {

struct Parser {
    PkHelp* h;
    char* err;
    size_t errsize;
    int lineno = 0;
    PkEntry* entry = nullptr;
    PkChunk* chunk = nullptr;
    PkPage* page = nullptr;
    int row = HELP_FIRSTROW;
    // The paragraph being read: its label and its text, wrapped when it ends.
    int plabel = -1;
    int pindent = 0;   // columns right of the text column (an indented paragraph)
    char para[1024];
    size_t plen = 0;

    int fail(const char* what) {
        std::snprintf(err, errsize, "line %d: %s", lineno, what);
        return -1;
    }
};

// Copy text with its escapes into out (at most max bytes); the count, or -1.
int unescape(const char* s, size_t n, uint8_t* out, int max) {
    int k = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 1 < n && s[i + 1] == '\\') {
            ++i;
        } else if (c == '\\' && i + 3 < n && s[i + 1] == 'x') {
            unsigned v = 0;
            for (int d = 2; d <= 3; ++d) {
                char x = s[i + static_cast<size_t>(d)];
                v = v * 16 + static_cast<unsigned>(x >= 'a' ? x - 'a' + 10 : x >= 'A' ? x - 'A' + 10 : x - '0');
            }
            c = v & 0xFF;
            i += 3;
        }
        if (k >= max)
            return -1;
        out[k++] = static_cast<uint8_t>(c);
    }
    return k;
}

int addline(Parser& p, int label, int row, int col, const char* text, size_t n) {
    PkChunk* c = p.chunk;
    if (!c)
        return p.fail("text outside a chunk");
    if (c->nlines >= PK_LINES)
        return p.fail("too many lines in a chunk");
    if (row > 23)
        return p.fail("chunk text below row 23");
    while (n > 0 && text[0] == ' ' && label == 0) {
        ++text;
        --n;
        ++col;
    }
    while (n > 0 && text[n - 1] == ' ')
        --n;
    PkLine& l = c->lines[c->nlines];
    uint8_t buf[PK_TEXT];
    int k = unescape(text, n, buf, PK_TEXT);
    if (k < 0)
        return p.fail("line too long");
    int start = col + (label ? static_cast<int>(std::strlen(help_labels[label])) - 8 : 0);
    // A record never starts at a screen offset whose low byte reads as the end mark:
    // such a line starts one column earlier, with a blank.
    if (((row * 160 + col * 2) & 0xFF) == HELP_END) {
        --col;
        if (label == 0 || k > 0) {
            std::memmove(buf + 1, buf, static_cast<size_t>(k));
            buf[0] = ' ';
            ++k;
            --start;
        }
    }
    if (start + k > 78)
        return p.fail("line runs past column 77");
    for (int i = 0; i < k; ++i)
        if (buf[i] >= 0x80)
            return p.fail("explanation texts are 7-bit");
    std::memcpy(l.text, buf, static_cast<size_t>(k));
    l.text[k] = 0;
    l.n = k;
    l.row = row;
    l.col = col;
    l.label = label;
    ++c->nlines;
    return 0;
}

// A paragraph ends: its text wrapped at blanks into lines that end by column 77, the
// first with the label.
int flush(Parser& p) {
    if (p.plabel < 0)
        return 0;
    int label = p.plabel;
    p.plabel = -1;
    const char* t = p.para;
    size_t n = p.plen;
    do {
        int col = HELP_TEXTCOL + p.pindent;
        int start = col + (label ? static_cast<int>(std::strlen(help_labels[label])) - 8 : 0);
        size_t width = static_cast<size_t>(78 - start - 1);   // room for a shift left
        size_t take = n;
        if (take > width) {
            take = width;
            while (take > 0 && t[take] != ' ')
                --take;
            if (take == 0)
                return p.fail("a word longer than a line");
        }
        if (addline(p, label, p.row++, col, t, take) != 0)
            return -1;
        t += take;
        n -= take;
        while (n > 0 && *t == ' ') {
            ++t;
            --n;
        }
        label = 0;
    } while (n > 0);
    return 0;
}

// Start a paragraph, or add to the one being read.
int paragraph(Parser& p, int label, const char* s, size_t n) {
    int indent = 0;
    while (n > 0 && *s == ' ') {
        ++s;
        --n;
        ++indent;
    }
    if (label >= 0) {
        if (flush(p) != 0)
            return -1;
        p.plabel = label;
        p.pindent = 0;
        p.plen = 0;
    } else if (p.plabel < 0) {
        p.plabel = 0;
        p.pindent = indent;
        p.plen = 0;
    }
    if (p.plen + n + 2 > sizeof p.para)
        return p.fail("paragraph too long");
    if (p.plen > 0 && n > 0)
        p.para[p.plen++] = ' ';
    std::memcpy(p.para + p.plen, s, n);
    p.plen += n;
    return 0;
}

bool starts(const char* s, size_t n, const char* word) {
    size_t w = std::strlen(word);
    return n >= w && std::memcmp(s, word, w) == 0;
}

int syntaxline(Parser& p, const char* s, size_t n) {
    PkEntry* e = p.entry;
    if (!e)
        return p.fail("syntax outside an entry");
    bool mark = false;
    e->len = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '{' || c == '}') {
            mark = c == '{';
            continue;
        }
        if (e->len >= 70)
            return p.fail("syntax line too long");
        e->syntax[e->len++] = static_cast<uint8_t>(c | (mark ? 0x80 : 0));
    }
    return 0;
}

int chunkhead(Parser& p, const char* arg, size_t n) {
    PkEntry* e = p.entry;
    if (!e)
        return p.fail("chunk outside an entry");
    if (e->nchunks >= PK_CHUNKS)
        return p.fail("too many chunks");
    int pos = 0;
    if (n > 0) {
        if (e->nchunks == 0)
            return p.fail("the first chunk explains the command and has no position");
        int from = e->chunks[e->nchunks - 1].pos + 1;
        pos = -1;
        for (int i = from; i + static_cast<int>(n) <= e->len && pos < 0; ++i) {
            bool same = true;
            for (size_t j = 0; j < n && same; ++j)
                same = (e->syntax[i + static_cast<int>(j)] & 0x7F) == static_cast<uint8_t>(arg[j]);
            if (same)
                pos = i;
        }
        if (pos < 0)
            return p.fail("chunk position not found in the syntax line after the one before");
    } else if (e->nchunks > 0) {
        return p.fail("a chunk after the first needs its position");
    }
    p.chunk = &e->chunks[e->nchunks++];
    p.chunk->pos = pos;
    p.chunk->nlines = 0;
    p.row = HELP_FIRSTROW;
    return 0;
}

int pagehead(Parser& p, const char* s, size_t n) {
    PkHelp* h = p.h;
    if (h->npages >= PK_PAGES - 1)
        return p.fail("too many pages");
    char name[16] = {};
    int row = 0, col = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(n), s);
    if (std::sscanf(buf, "%7s %d %d", name, &row, &col) != 3)
        return p.fail("[page NAME ROW COL]");
    PkPage* pg = &h->pages[h->npages++];
    std::memset(pg->name, ' ', 7);
    std::memcpy(pg->name, name, std::strlen(name));
    pg->row = row;
    pg->col = col;
    pg->rows = 0;
    pg->width = 0;
    p.page = pg;
    return 0;
}

int pagerow(Parser& p, const char* s, size_t n) {
    PkPage* pg = p.page;
    if (!pg)
        return p.fail("page row outside a page");
    const char* end = nullptr;
    for (size_t i = 1; i < n; ++i)
        if (s[i] == '|')
            end = s + i;
    if (s[0] != '|' || !end)
        return p.fail("a page row is |text|");
    if (pg->rows >= PK_PAGEROWS)
        return p.fail("too many page rows");
    uint8_t* cells = pg->cells[pg->rows];
    int k = unescape(s + 1, static_cast<size_t>(end - s - 1), cells + 1, PK_TEXT - 2);
    if (k < 0)
        return p.fail("page row too long");
    cells[0] = 0xDD;
    cells[k + 1] = 0xDE;
    if (pg->rows > 0 && pg->width != k + 2)
        return p.fail("page rows differ in width");
    pg->width = k + 2;
    if (pg->row + pg->rows > 24 || pg->col + pg->width > 80)
        return p.fail("page runs off the screen");
    ++pg->rows;
    return 0;
}

int textline(Parser& p, const char* s, size_t n) {
    static const char* const kLabels[] = {"Purpose:", "Options:", "Remarks:", "Example:"};
    for (int i = 0; i < 4; ++i)
        if (starts(s, n, kLabels[i])) {
            size_t skip = n > 9 ? 9 : n;
            return paragraph(p, i + 1, s + skip, n - skip);
        }
    if (starts(s, n, "Type: ") && flush(p) != 0)
        return -1;
    if (starts(s, n, "Type: Internal"))
        return addline(p, 5, 7, HELP_TEXTCOL, "", 0);
    if (starts(s, n, "Type: External"))
        return addline(p, 0, 7, HELP_TEXTCOL - 10, "Type:     External", 18);
    if (starts(s, n, "Chars:") || starts(s, n, "Pipes:"))
        return paragraph(p, s[0] == 'C' ? 6 : 7, s + 6, n - 6);
    if (n == 0) {
        if (flush(p) != 0)
            return -1;
        ++p.row;
        return 0;
    }
    if (n < 9 || std::strspn(s, " ") < 9)
        return p.fail("a text line starts with its label or is indented to the text");
    return paragraph(p, -1, s + 9, n - 9);
}

int oneline(Parser& p, const char* s, size_t n) {
    PkHelp* h = p.h;
    while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == ' '))
        --n;
    if (n > 0 && s[0] == '#')
        return 0;
    if (starts(s, n, "[") && flush(p) != 0)
        return -1;
    if (starts(s, n, "[page ")) {
        p.entry = nullptr;
        p.chunk = nullptr;
        return pagehead(p, s + 6, n - 7);
    }
    if (starts(s, n, "[index]")) {
        h->slots[PAGE_INDEX] = -1;   // filled in below
        p.page = nullptr;
        return 0;
    }
    if (starts(s, n, "[entry]")) {
        if (h->nentries >= PK_ENTRIES)
            return p.fail("too many entries");
        p.page = nullptr;
        p.entry = &h->entries[h->nentries++];
        p.entry->nchunks = 0;
        p.entry->len = 0;
        p.chunk = nullptr;
        return 0;
    }
    if (starts(s, n, "[chunk")) {
        size_t k = 6;
        while (k < n && s[k] == ' ')
            ++k;
        return chunkhead(p, s + k, n - k - 1);
    }
    if (p.page)
        return n == 0 ? 0 : pagerow(p, s, n);
    if (starts(s, n, "syntax: "))
        return syntaxline(p, s + 8, n - 8);
    if (!p.entry)
        return n == 0 ? 0 : p.fail("text outside an entry or page");
    return textline(p, s, n);
}

// Entries in order: their syntax lines compared without the marks.
int namecmp(const PkEntry& a, const PkEntry& b) {
    for (int i = 0;; ++i) {
        int ca = i < a.len ? a.syntax[i] & 0x7F : 0;
        int cb = i < b.len ? b.syntax[i] & 0x7F : 0;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// A record that is never shown: one blank row of 7 on row 24.
void blankrecord(PkPage& pg, const char* name, int col) {
    std::memset(pg.name, ' ', 7);
    std::memcpy(pg.name, name, std::strlen(name));
    pg.row = 24;
    pg.col = col;
    pg.rows = 1;
    pg.width = 7;
    std::memset(pg.cells[0], ' ', 7);
}

}  // namespace

int pk_parse(const char* src, size_t n, PkHelp* h, char* err, size_t errsize) {
    std::memset(h, 0, sizeof *h);
    // The placeholder record comes first (the keys with no page).
    blankrecord(h->pages[0], "", 0);
    h->npages = 1;
    Parser p{h, err, errsize};
    size_t pos = 0;
    while (pos < n) {
        const char* nl = static_cast<const char*>(std::memchr(src + pos, '\n', n - pos));
        size_t end = nl ? static_cast<size_t>(nl - src) : n;
        ++p.lineno;
        if (oneline(p, src + pos, end - pos) != 0)
            return -1;
        pos = end + 1;
    }
    if (flush(p) != 0)
        return -1;
    if (h->nentries == 0)
        return p.fail("no entries");
    for (int i = 0; i < h->nentries; ++i) {
        if (h->entries[i].nchunks == 0 || h->entries[i].len == 0) {
            std::snprintf(err, errsize, "entry %d has no syntax line or no chunk", i + 1);
            return -1;
        }
        if (i > 0 && namecmp(h->entries[i - 1], h->entries[i]) >= 0) {
            std::snprintf(err, errsize, "entry %d is out of order", i + 1);
            return -1;
        }
    }
    // Slots: the pages in their order for F1 on, the index marker at F8, the rest
    // the placeholder.
    bool index = h->slots[PAGE_INDEX] == -1;
    for (int s = 0; s < PAGE_SLOTS; ++s)
        h->slots[s] = 0;
    for (int i = 1; i < h->npages && i - 1 < PAGE_INDEX; ++i)
        h->slots[i - 1] = i;
    if (index) {
        blankrecord(h->pages[h->npages], "index", 1);
        h->slots[PAGE_INDEX] = h->npages++;
    }
    return 0;
}

namespace {

// A line as tokens: characters below 256, pairs as 256 + their number.
struct Tokens {
    int n;
    int t[PK_TEXT];
};

void replacepair(Tokens& tk, int a, int b, int code) {
    int out = 0;
    for (int i = 0; i < tk.n; ++i) {
        if (i + 1 < tk.n && tk.t[i] == a && tk.t[i + 1] == b) {
            tk.t[out++] = code;
            ++i;
        } else {
            tk.t[out++] = tk.t[i];
        }
    }
    tk.n = out;
}

void put(PkHelp* h, int& at, int v) {
    if (at < PK_IMAGE)
        h->image[at] = static_cast<uint8_t>(v);
    ++at;
}

void putword(PkHelp* h, int& at, int v) {
    put(h, at, v & 0xFF);
    put(h, at, (v >> 8) & 0xFF);
}

}  // namespace

int pk_pack(PkHelp* h, char* err, size_t errsize) {
    // Every explanation line as tokens.
    static Tokens lines[PK_ENTRIES * PK_CHUNKS * PK_LINES];
    int nl = 0;
    bool used[128] = {};
    h->plainsize = 0;
    for (int e = 0; e < h->nentries; ++e)
        for (int c = 0; c < h->entries[e].nchunks; ++c)
            for (int l = 0; l < h->entries[e].chunks[c].nlines; ++l) {
                const PkLine& ln = h->entries[e].chunks[c].lines[l];
                Tokens& tk = lines[nl++];
                tk.n = ln.n;
                for (int i = 0; i < ln.n; ++i) {
                    tk.t[i] = static_cast<unsigned char>(ln.text[i]);
                    used[tk.t[i]] = true;
                }
            }
    // The codes no text uses stand for the letter pairs, the most frequent first.
    int freecodes[128];
    int nfree = 0;
    for (int c = 0; c < 128; ++c)
        if (!used[c])
            freecodes[nfree++] = c;
    int maxpairs = nfree < HELP_MAXPAIRS ? nfree : HELP_MAXPAIRS;
    uint8_t codetab[128];
    for (int c = 0; c < 128; ++c)
        codetab[c] = static_cast<uint8_t>(c);
    h->npairs = 0;
    static int count[128][128];
    while (h->npairs < maxpairs) {
        std::memset(count, 0, sizeof count);
        for (int i = 0; i < nl; ++i)
            for (int j = 0; j + 1 < lines[i].n; ++j) {
                int a = lines[i].t[j], b = lines[i].t[j + 1];
                if (a < 128 && b < 128) {
                    ++count[a][b];
                    if (a == b && j + 2 < lines[i].n && lines[i].t[j + 2] == a)
                        ++j;  // "aaa" holds one pair, not two
                }
            }
        int ba = 0, bb = 0, best = 0;
        for (int a = 0; a < 128; ++a)
            for (int b = 0; b < 128; ++b)
                if (count[a][b] > best) {
                    best = count[a][b];
                    ba = a;
                    bb = b;
                }
        if (best < 3)
            break;  // a pair costs two bytes of pairtab: it must save more
        int k = h->npairs++;
        h->pairs[k][0] = static_cast<uint8_t>(ba);
        h->pairs[k][1] = static_cast<uint8_t>(bb);
        codetab[freecodes[k]] = static_cast<uint8_t>(HELP_PAIRTAB + 2 * k);
        for (int i = 0; i < nl; ++i)
            replacepair(lines[i], ba, bb, 256 + k);
    }

    // The image: codetab, pairtab, cmdindex, the entries, the chunk texts.
    int at = 0;
    for (int c = 0; c < 128; ++c)
        put(h, at, codetab[c]);
    for (int k = 0; k < h->npairs; ++k) {
        put(h, at, h->pairs[k][0]);
        put(h, at, h->pairs[k][1]);
    }
    h->indexoff = at;
    int entryat = at + 2 * (h->nentries + 2);
    int textat = entryat;
    for (int e = 0; e < h->nentries; ++e)
        textat += h->entries[e].len + 1 + 3 * h->entries[e].nchunks + 1;
    // As plain text the explanations are their lines as they read on the screen
    // (label, gap, text), each with a line end.
    long plain = 0;
    putword(h, at, 0);
    int eo = entryat;
    for (int e = 0; e < h->nentries; ++e) {
        putword(h, at, eo);
        eo += h->entries[e].len + 1 + 3 * h->entries[e].nchunks + 1;
    }
    putword(h, at, 0);
    int to = textat;
    int li = 0;
    int li2 = 0;
    for (int e = 0; e < h->nentries; ++e) {
        const PkEntry& en = h->entries[e];
        for (int i = 0; i < en.len; ++i)
            put(h, at, en.syntax[i]);
        put(h, at, HELP_END);
        for (int c = 0; c < en.nchunks; ++c) {
            put(h, at, en.chunks[c].pos);
            putword(h, at, to);
            for (int l = 0; l < en.chunks[c].nlines; ++l)
                to += 3 + (7 * lines[li++].n + 7) / 8;
            to += 1;
        }
        put(h, at, 0);
    }
    for (int e = 0; e < h->nentries; ++e) {
        const PkEntry& en = h->entries[e];
        for (int c = 0; c < en.nchunks; ++c) {
            for (int l = 0; l < en.chunks[c].nlines; ++l) {
                const PkLine& ln = en.chunks[c].lines[l];
                const Tokens& tk = lines[li2++];
                int word = (ln.row * 160 + ln.col * 2) | (ln.label << 13);
                putword(h, at, word);
                put(h, at, tk.n);
                plain += ln.n + 1;
                if (ln.label)
                    plain += static_cast<long>(std::strlen(help_labels[ln.label])) + 2;
                uint8_t bits[PK_TEXT] = {};
                for (int i = 0; i < tk.n; ++i) {
                    int code = tk.t[i] < 256 ? tk.t[i] : freecodes[tk.t[i] - 256];
                    for (int b = 0; b < 7; ++b)
                        if (code & (0x40 >> b)) {
                            int bit = 7 * i + b;
                            bits[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                        }
                }
                for (int i = 0; i < (7 * tk.n + 7) / 8; ++i)
                    put(h, at, bits[i]);
            }
            put(h, at, HELP_END);
        }
    }
    if (at > PK_IMAGE || at > 0xFFFF) {
        std::snprintf(err, errsize, "help image too large (%d bytes)", at);
        return -1;
    }
    h->imagesize = at;
    h->textsize = HELP_PAIRTAB + 2 * h->npairs + (at - textat);
    h->plainsize = plain;

    // The page records: head and characters.
    int pat = 0;
    for (int i = 0; i < h->npages; ++i) {
        const PkPage& pg = h->pages[i];
        int size = PAGE_HEAD + pg.rows * pg.width;
        if (pat + size > PK_PAGEBYTES) {
            std::snprintf(err, errsize, "pages too large");
            return -1;
        }
        h->pageoff[i] = pat;
        uint8_t* r = h->pagebytes + pat;
        std::memcpy(r, pg.name, 7);
        r[7] = static_cast<uint8_t>(pg.row);
        r[8] = static_cast<uint8_t>(pg.col);
        r[9] = static_cast<uint8_t>(pg.rows);
        r[10] = static_cast<uint8_t>(pg.width);
        for (int y = 0; y < pg.rows; ++y)
            std::memcpy(r + PAGE_HEAD + y * pg.width, pg.cells[y], static_cast<size_t>(pg.width));
        pat += size;
    }
    h->pagesize = pat;
    return 0;
}
