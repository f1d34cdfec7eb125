// The file viewer: opening and choosing the mode, reading display lines, pages and
// their table, the border indicators and the keys.
#include "view/fileview.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "dos/alloc.h"
#include "dos/dos.h"
#include "palette/palette.h"
#include "screen/beep.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/help.h"
#include "toolkit/menu.h"
#include "toolkit/message.h"
#include "dos/syserr.h"
#include "view/dbf.h"

// ---------------------------------------------------------------------------
// Reading the stream.
namespace {

// Refill the buffer after its end; 0 at the end of the file or after a failed read,
// when the bytes read last stay (a page back from the end seeks within them).
int fill(VIEWIN* in) {
    if (in->err)
        return 0;
    size_t n = std::fread(in->buf, 1, VIEWBUF, in->fp);
    if (n == 0) {
        if (std::ferror(in->fp))
            in->err = 1;
        return 0;
    }
    in->base += in->len;
    in->len = static_cast<int>(n);
    in->at = 0;
    in->next[0] = in->next[1] = -1;
    return in->len;
}

// Index of the next byte ch ('\n' for which 0, '\r' for 1) in the buffer from `at` on,
// or len; each byte is searched at most once for each.
int nextend(VIEWIN* in, int which) {
    int& n = in->next[which];
    if (n < in->at) {
        const void* q = std::memchr(in->buf + in->at, which ? '\r' : '\n', in->len - in->at);
        n = q ? static_cast<int>(static_cast<const uint8_t*>(q) - in->buf) : in->len;
    }
    return n;
}

}  // namespace

void vinit(VIEWIN* in, FILE* fp, uint8_t* buf) {
    in->fp = fp;
    in->buf = buf;
    in->len = in->at = 0;
    in->base = 0;
    in->err = 0;
    in->next[0] = in->next[1] = -1;
}

int vgetc(VIEWIN* in) {
    if (in->at == in->len && !fill(in))
        return EOF;
    return in->buf[in->at++];
}

int64_t vtell(const VIEWIN* in) { return in->base + in->at; }

int vseek(VIEWIN* in, int64_t pos) {
    in->err = 0;
    in->next[0] = in->next[1] = -1;
    if (pos >= in->base && pos <= in->base + in->len) {
        in->at = static_cast<int>(pos - in->base);
        return 0;
    }
    std::clearerr(in->fp);
    in->len = in->at = 0;
    if (pos < 0 || pos > 0x7FFFFFFF || std::fseek(in->fp, static_cast<long>(pos), SEEK_SET) != 0) {
        in->err = 1;
        return -1;
    }
    in->base = pos;
    return 0;
}

int vread(VIEWIN* in, uint8_t* out, int n) {
    int got = 0;
    while (got < n) {
        if (in->at == in->len && !fill(in))
            break;
        int k = in->len - in->at;
        if (k > n - got)
            k = n - got;
        std::memcpy(out + got, in->buf + in->at, k);
        in->at += k;
        got += k;
    }
    return got;
}

int viewmode(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; i++) {
        uint8_t c = bytes[i];
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1A)
            return 'H';
    }
    return 'T';
}

int textline(VIEWIN* in, char* out) {
    int n = 0, any = 0, end = 0;
    while (!end) {
        if (in->at == in->len && !fill(in))
            break;
        any = 1;
        // The first line end in the buffer; the first 255 characters before it are kept.
        int lf = nextend(in, 0), cr = nextend(in, 1);
        int e = lf < cr ? lf : cr;
        int take = e - in->at < VIEWLINE - n ? e - in->at : VIEWLINE - n;
        std::memcpy(out + n, in->buf + in->at, take);
        n += take;
        if (e < in->len) {
            end = in->buf[e];
            in->at = e + 1;
        } else {
            in->at = in->len;
        }
    }
    if (!any)
        return -1;
    if (end) {
        // CR LF and LF CR are one line end; any other next byte stays for the next line.
        int c = vgetc(in);
        if (c != EOF && c != (end == '\r' ? '\n' : '\r'))
            in->at--;
    }
    out[n] = 0;
    if (!std::memchr(out, '\t', n))
        return n;
    char raw[VIEWLINE];
    std::memcpy(raw, out, n);
    int len = 0;
    for (int i = 0; i < n && len < VIEWLINE; i++) {
        if (raw[i] == '\t') {
            do
                out[len++] = ' ';
            while (len % 4 && len < VIEWLINE);
        } else {
            out[len++] = raw[i];
        }
    }
    out[len] = 0;
    return len;
}

void hexformat(int64_t pos, const uint8_t* bytes, int n, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    std::memset(out, ' ', VIEWHEX);
    out[VIEWHEX] = 0;
    // The position in lower-case hex, right-aligned in 7 columns (up to 9 when larger).
    uint64_t p = static_cast<uint64_t>(pos);
    int k = 1;
    while (k < 9 && (p >> (4 * k)))
        k++;
    int first = k < 7 ? 7 - k : 0;
    for (int i = 0; i < k; i++)
        out[first + i] = lower[(p >> (4 * (k - 1 - i))) & 15];
    for (int i = 0; i < n && i < 16; i++) {
        int col = 10 + 3 * i + (i >= 8);
        out[col] = digits[bytes[i] >> 4];
        out[col + 1] = digits[bytes[i] & 15];
        out[61 + i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '\xFA';
    }
}

int hexline(VIEWIN* in, char* out) {
    uint8_t bytes[16];
    int64_t pos = vtell(in);
    int n = vread(in, bytes, 16);
    if (n == 0)
        return -1;
    hexformat(pos, bytes, n, out);
    return VIEWHEX;
}

// ---------------------------------------------------------------------------
// The viewer.
namespace {

const char HINT[] = "Use \x1B, \x1A, PgUp, PgDn, Home, and End to scan.  Press Esc or ZoomOut when done.";

struct VIEWER {
    const char* path;   // as the caller gave it
    FILE* fp;
    VIEWIN in;
    int mode;           // 'T' text, 'H' hex, 'D' dBASE
    int eof;            // the last line has been shown
    int right;          // a shown line goes on beyond the right edge
    int32_t line;       // number of the next line to read
    int hoff;           // first text column shown, a multiple of 60
    int page;           // current page index
    int recorded;       // the highest page index the table holds
    VIEWPAGE* pages;
    char* sbuf;         // the stream's buffer
    int frame, text, hint;
    // What a walk to the end of the file learnt, beyond the page table: the number of
    // lines, where the last page began, and the file's size then.
    struct {
        int known;
        int32_t lines;
        int32_t line;      // the last page's first line
        int64_t pos;
        int64_t size;
    } end;
} v;

int fattr() { return curpalette[PAL_FRAME]; }
int wattr() { return curpalette[PAL_PRIMARY]; }

void closewindows() {
    if (v.hint >= 0)
        Vdispose(v.hint);
    if (v.text >= 0)
        Vdispose(v.text);
    if (v.frame >= 0)
        Bdispose(v.frame);
    v.hint = v.text = v.frame = -1;
}

void closeview() {
    if (v.mode == 'D')
        dbfclose();
    if (v.fp)
        std::fclose(v.fp);
    v.fp = nullptr;
    closewindows();
    if (v.pages)
        dfree(v.pages);
    if (v.in.buf)
        dfree(v.in.buf);
    if (v.sbuf)
        dfree(v.sbuf);
    v.pages = nullptr;
    v.in.buf = nullptr;
    v.sbuf = nullptr;
}

// The current reading position as a page table entry (-1 beyond a seek's reach).
int32_t here() {
    int64_t pos = vtell(&v.in);
    if (v.mode == 'D') {
        // Records are read in order after the summary and field lines.
        const DBFHEAD* h = dbfhead();
        int64_t records = v.line - h->fields - 5;
        pos = h->hdrlen + (records > 0 ? records : 0) * static_cast<int64_t>(h->reclen);
    }
    return pos < 0 || pos >= 0x7FFFFFFF ? -1 : static_cast<int32_t>(pos);
}

int seekto(int32_t pos) {
    if (v.mode == 'D')
        return std::fseek(v.fp, pos, SEEK_SET) ? -1 : 0;
    return vseek(&v.in, pos);
}

// Row r of the text area (its cells, blank before): the line from the horizontal
// offset; characters below 20h as highlighted letters.
void showtext(int r, const char* s, int len) {
    if (len > v.hoff + VIEWCOLS)
        v.right = 1;
    int n = len - v.hoff;
    n = n < 0 ? 0 : n > VIEWCOLS ? VIEWCOLS : n;
    // A whole row of 80 characters at a time (blanks after the line), so that the
    // compiler turns the loop into vector code.
    enum { W = 80 };
    uint8_t chars[W];
    std::memset(chars, ' ', W);
    if (n > 0)
        std::memcpy(chars, s + v.hoff, n);
    uint8_t text = static_cast<uint8_t>(wattr()), lit = static_cast<uint8_t>(curpalette[PAL_HIGHLIGHT]);
    CELL cells[W];
    for (int col = 0; col < W; col++) {
        uint8_t c = chars[col];
        uint8_t low = c < 0x20;
        cells[col].ch = static_cast<uint8_t>(c + (low << 6));
        cells[col].attr = low ? lit : text;
    }
    std::memcpy(Vrows(v.text)[r], cells, VIEWCOLS * sizeof(CELL));
}

// Read and show the display line for row r; 0, or -1 when a read failed (already told).
int showline(int r) {
    if (v.eof)
        return 0;
    // Counted up to the largest number; a file of more lines goes on reading there.
    if (v.line < INT32_MAX)
        v.line++;
    critflag = 0;
    char buf[VIEWLINE + 1];
    const char* s = buf;
    int len = -1;
    if (v.mode == 'T') {
        len = textline(&v.in, buf);
    } else if (v.mode == 'H') {
        len = hexline(&v.in, buf);
    } else {
        s = dbfline(v.fp, v.line);
        if (s)
            len = static_cast<int>(std::strlen(s));
    }
    if (len < 0) {
        if (critflag) {
            critcancel();
            return -1;
        }
        if (v.in.err || (v.mode == 'D' && std::ferror(v.fp))) {
            TKprintf("File \"%s\" can't be read.", v.path);
            return -1;
        }
        v.eof = 1;
        CELL* row = Vrows(v.text)[r];
        for (int col = 0; col < VIEWCOLS; col++)
            row[col] = CELL{0xC4, static_cast<uint8_t>(fattr())};
        return 0;
    }
    showtext(r, s, len);
    return 0;
}

// Read the current page into the text area's cells; -1 when a read failed.
int readpage() {
    v.right = 0;
    if (v.page < VIEWPAGES && v.pages[v.page].pos >= 0) {
        seekto(v.pages[v.page].pos);
        v.line = v.pages[v.page].line;
    }
    // The rows are composed in the text area's cells and shown together.
    CELL blank{' ', static_cast<uint8_t>(wattr())};
    CELL** rows = Vrows(v.text);
    int failed = 0;
    for (int r = 0; r < VIEWROWS; r++) {
        if (!failed && !v.eof) {
            if (showline(r) == 0)
                continue;
            failed = 1;
        }
        for (int col = 0; col < VIEWCOLS; col++)
            rows[r][col] = blank;
    }
    return failed ? -1 : 0;
}

// Put the text area's cells on the display.
void putpage() {
    CELL** rows = Vrows(v.text);
    int win = Vwindow(v.text);
    for (int r = 0; r < VIEWROWS; r++)
        Wputcells(win, r, 0, rows[r], VIEWCOLS);
}

// Show the current page; -1 when a read failed.
int showpage() {
    int r = readpage();
    putpage();
    return r;
}

// Index of the n-th LF in buf[from, to), -1 when fewer lie there, -2 when a CR comes
// before it (or in its block), where lines may end otherwise.
int nthlf(const uint8_t* buf, int from, int to, int n) {
    int i = from;
    // Counted 64 bytes at a time (a loop the compiler turns into vector code), CRs looked
    // for in the same pass, up to the block that holds it.
    for (; i + 64 <= to; i += 64) {
        uint8_t c = 0, r = 0;
        for (int j = 0; j < 64; j++) {
            c += buf[i + j] == '\n';
            r |= buf[i + j] == '\r';
        }
        if (r)
            return -2;
        if (c >= n)
            break;
        n -= c;
    }
    for (; i < to; i++) {
        if (buf[i] == '\r')
            return -2;
        if (buf[i] == '\n' && --n == 0)
            return i;
    }
    return -1;
}

// Pass over a page's text lines in the buffer -> 1, or 0 with the position as it was.
int skiplines(VIEWIN* in) {
    // Where every line ends with a lone LF (no CR near, and the byte after the last one
    // in the buffer) the page's last line end is found by counting them in blocks.
    int at = in->at, lf = in->next[0], cr = in->next[1];
    int last = nthlf(in->buf, at, in->len - 1, VIEWROWS);
    if (last >= 0 && in->buf[last + 1] != '\r') {
        in->at = last + 1;
        return 1;
    }
    for (int r = 0; r < VIEWROWS; r++) {
        int a = nextend(in, 0), b = nextend(in, 1);
        int e = a < b ? a : b;
        if (e + 1 >= in->len) {
            in->at = at;
            in->next[0] = lf;
            in->next[1] = cr;
            return 0;
        }
        int pair = in->buf[e] == '\r' ? '\n' : '\r';
        in->at = e + 1 + (in->buf[e + 1] == pair);
    }
    return 1;
}

// The LFs in p[0, n), and in *cr whether a CR is among the bytes: one pass, 32 bytes at
// a time, in vector code (AVX2 where the processor has it).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
long countlf(const uint8_t* p, long n, int* cr) {
    typedef uint8_t V __attribute__((vector_size(32)));
    long total = 0, i = 0;
    V anycr = {};
    while (i + 32 <= n) {
        V acc = {};
        // At most 255 blocks before the byte counters are added up.
        for (int k = 0; k < 255 && i + 32 <= n; k++, i += 32) {
            V x;
            std::memcpy(&x, p + i, 32);
            acc -= reinterpret_cast<V>(x == '\n');   // a match is all ones: minus -1
            anycr |= reinterpret_cast<V>(x == '\r');
        }
        for (int j = 0; j < 32; j++)
            total += acc[j];
    }
    int sawcr = 0;
    for (int j = 0; j < 32; j++)
        sawcr |= anycr[j];
    for (; i < n; i++) {
        total += p[i] == '\n';
        sawcr |= p[i] == '\r';
    }
    *cr = sawcr != 0;
    return total;
}

// Pass over the whole pages that lie in the buffer from the reading position, at most
// max: where every line ends with a lone LF, the end of the last of them is found by
// counting the buffer's LFs in one pass. -> the pages passed (0: none, nothing moved).
long skipbulk(VIEWIN* in, long max) {
    int at = in->at, end = in->len - 1;   // the byte after a line end is in the buffer
    if (end - at < VIEWROWS)
        return 0;
    int cr = 0;
    long lfs = countlf(in->buf + at, end - at, &cr);
    long pages = lfs / VIEWROWS;
    if (cr || pages == 0)
        return 0;
    if (pages > max)
        pages = max;
    // The (pages * 21)th LF, found from the last one back.
    int pos = end;
    for (long k = lfs - pages * VIEWROWS; k >= 0; k--)
        pos = static_cast<int>(static_cast<const uint8_t*>(memrchr(in->buf + at, '\n', pos - at)) - in->buf);
    // An LF with a CR after it is one line end.
    in->at = pos + 1 + (in->buf[pos + 1] == '\r');
    return pages;
}

// Pass over the page at the reading position without showing it, when all of it lies in
// the buffer: its lines, each line end and the byte after it (which may pair with it) are
// there. Such a page is not the last one and needs no read. -> 1 when passed, 0 when the
// page has to be read line by line (the position is left as it was).
int skippage() {
    VIEWIN* in = &v.in;
    if (v.mode == 'H') {
        if (in->len - in->at < VIEWROWS * 16)
            return 0;
        in->at += VIEWROWS * 16;
    } else if (v.mode != 'T' || !skiplines(in)) {
        return 0;
    }
    v.line = v.line < INT32_MAX - VIEWROWS ? v.line + VIEWROWS : INT32_MAX;
    return 1;
}

void nextpage() {
    if (v.eof)
        return;
    v.page++;
    if (v.page < VIEWPAGES) {
        v.pages[v.page].pos = here();
        v.pages[v.page].line = v.line;
        if (v.page > v.recorded)
            v.recorded = v.page;
    }
}

void mark(int row, int col, int ch) {
    char s[2] = {static_cast<char>(ch), 0};
    Bwrite(v.frame, row, col, 1, s, fattr());
}

void indicators() {
    mark(0, 1, v.hoff > 0 ? 0x11 : 0xCD);
    mark(0, 77, v.right ? 0x10 : 0xCD);
    mark(1, 79, v.page > 0 ? 0x1E : 0xB3);
    mark(21, 79, v.eof ? 0xB3 : 0x1F);
}

long long nowms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Read again the page passed over from file position pos and line number line.
int reread(int64_t pos, int32_t line) {
    vseek(&v.in, pos);
    v.line = line;
    return readpage();
}

// The file's size now, leaving the stream where the viewer's reading expects it; -1 when
// it cannot be told.
int64_t filesize() {
    VIEWIN* in = &v.in;
    int64_t cur = in->base + in->len;
    int64_t size = -1;
    if (std::fseek(v.fp, 0, SEEK_END) == 0)
        size = std::ftell(v.fp);
    std::clearerr(v.fp);
    if (std::fseek(v.fp, static_cast<long>(cur), SEEK_SET) != 0)
        in->err = 1;
    return size;
}

// End where an earlier walk reached the end of the same file. Every page but the last
// shows 21 lines, so pages begin every 21 lines from the first, and the last page is the
// one of them within 21 lines of the end: where the earlier walk's last page began. It
// is shown without reading the pages between. -> 1 when the last page is shown (r holds
// the read's result), 0 when the file has to be walked (nothing changed).
int jumpend(int* r) {
    if (!v.end.known || v.eof || (v.mode != 'T' && v.mode != 'H') || v.line >= INT32_MAX - 2 * VIEWROWS)
        return 0;
    int32_t L = v.line, T = v.end.lines;
    if (L > T)
        return 0;
    int64_t pages = T - VIEWROWS + 1 > L ? (T - VIEWROWS + 1 - L + VIEWROWS - 1) / VIEWROWS : 0;
    int64_t S = L + pages * VIEWROWS;
    int64_t index = v.page + pages + 1;
    // A walk short enough to end among the pages the table records is walked. One that
    // passes them from the table's own pages would record them as they were recorded
    // already (a page in the table always begins where the table says).
    if (index < VIEWPAGES || index > INT32_MAX / 2 || S != v.end.line)
        return 0;
    if (v.page + 1 < VIEWPAGES &&
        (v.recorded < VIEWPAGES - 1 || v.page < 0 || L != v.pages[v.page].line + VIEWROWS))
        return 0;
    if (filesize() != v.end.size)
        return 0;
    vseek(&v.in, v.end.pos);
    v.line = v.end.line;
    v.page = static_cast<int>(index);
    *r = readpage();
    return 1;
}

// End: page on to the end of the file; Esc stops. -1 when a read failed.
int toend() {
    v.hoff = 0;
    TKstatus("Press Esc to cancel.");
    // The text area and the status line do not overlap: the text area on top takes its
    // rows straight to the display.
    Wtop(Vwindow(v.text));
    int r = 0;
    if (jumpend(&r)) {
        putpage();
        Dflush();
        TKstatus("");
        return r;
    }
    // Pages that lie in the buffer are passed over without drawing them: past the pages
    // the table records, all those of a buffer at once. Every KEYEVERY steps a key is
    // looked for, and when a frame's time has passed since the last one the next page is
    // read and shown; and when the walk stops, at the end of the file.
    enum { KEYEVERY = 32, FRAMEMS = 16 };
    int read = 1, bulk = 0, show = 0;
    long steps = 0;
    long long shown = nowms();
    int64_t start = vtell(&v.in);
    int32_t startline = v.line;
    while (!v.eof) {
        if (steps++ % KEYEVERY == 0) {
            if (Kready() && Kget() == K_ESC)
                break;
            long long now = steps > 1 ? nowms() : shown;
            if (now - shown >= FRAMEMS) {
                shown = now;
                show = 1;
            }
        }
        if (!show && v.page + 1 >= VIEWPAGES && v.line < INT32_MAX / 2 && v.page < INT32_MAX / 2) {
            long pages = 0;
            if (v.mode == 'T') {
                pages = skipbulk(&v.in, (INT32_MAX / 2 - v.line) / VIEWROWS);
            } else if (v.mode == 'H') {
                pages = (v.in.len - v.in.at) / (VIEWROWS * 16);
                v.in.at += static_cast<int>(pages * VIEWROWS * 16);
            }
            if (pages > 0) {
                v.page += static_cast<int>(pages);
                v.line += static_cast<int32_t>(pages * VIEWROWS);
                bulk = 1;
                continue;
            }
        }
        nextpage();
        bulk = 0;
        start = vtell(&v.in);
        startline = v.line;
        read = show || !skippage();
        if (read && (r = readpage()) != 0)
            break;
        if (show) {
            show = 0;
            putpage();
            Dflush();
        }
    }
    // Stopped right after pages passed at once: the next page is the one reached.
    if (!r && bulk) {
        nextpage();
        r = readpage();
    } else if (!r && !read) {
        r = reread(start, startline);
    }
    // Reached the end: what it took to get there is kept for the next End.
    if (!r && v.eof && (v.mode == 'T' || v.mode == 'H') && v.line < INT32_MAX) {
        v.end.lines = v.line - 1;
        v.end.line = startline;
        v.end.pos = start;
        v.end.size = filesize();
        v.end.known = v.end.size >= 0;
    }
    putpage();
    Dflush();
    TKstatus("");
    return r;
}

// Open the windows, the file and its mode; 0 when the first page is shown.
int openview(const char* path) {
    RECT br = {1, 0, 23, 79};
    v.frame = Bnew(&br, 2, fattr());
    if (v.frame < 0) {
        TKnowindow();
        return -1;
    }
    char full[FULLPATHLEN];
    critflag = 0;
    fullpath(path, full);
    if (critflag) {
        closewindows();
        return -1;
    }
    char title[FULLPATHLEN + 3];
    int tl = std::snprintf(title, sizeof title, " %s ", full);
    int col = (80 - tl) / 2;
    if (col > 14)
        Bwrite(v.frame, 0, 3, VKEEP, "File\xCDView", fattr());
    Bwrite(v.frame, 0, col, VKEEP, title, fattr());
    RECT tr = {2, 1, 22, 78};
    v.text = Vnew(VIEWROWS, VIEWCOLS, &tr, nullptr, wattr());
    if (v.text < 0) {
        closewindows();
        TKnowindow();
        return -1;
    }
    Vfill(v.text, &ALLRECT, ' ', wattr());
    Dflush();

    critflag = 0;
    v.fp = dosfopen(path, "rb");
    if (!v.fp) {
        // A critical error has been answered in the layer's own dialog.
        if (!critflag)
            TKprintf("File \"%s\" can't be found", path);
        closewindows();
        return -1;
    }
    // Large reads: the stream's buffer is as large as the viewer's.
    v.sbuf = static_cast<char*>(zalloc(VIEWBUF));
    std::setvbuf(v.fp, v.sbuf, _IOFBF, VIEWBUF);
    v.pages = static_cast<VIEWPAGE*>(zalloc(VIEWPAGES * sizeof(VIEWPAGE)));
    vinit(&v.in, v.fp, static_cast<uint8_t*>(zalloc(VIEWBUF)));

    char ext[4] = "";
    const char* dot = std::strchr(dos::basename(path), '.');
    if (dot) {
        int n = 0;
        for (const char* p = dot + 1; *p && *p != '.' && n < 3; p++)
            ext[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
        ext[n] = 0;
        if (dot[1 + n] && dot[1 + n] != '.')
            ext[0] = 0;   // longer than "dbf"
    }
    critflag = 0;
    if (!std::strcmp(ext, "dbf") && dbfopen(v.fp) == 0) {
        v.mode = 'D';
    } else {
        critflag = 0;
        std::clearerr(v.fp);
        uint8_t probe[VIEWPROBE];
        int n = 0;
        if (std::fseek(v.fp, 0, SEEK_SET) == 0)
            n = vread(&v.in, probe, VIEWPROBE);
        if (critflag) {
            critcancel();
            closeview();
            return -1;
        }
        v.mode = viewmode(probe, n);
        vseek(&v.in, 0);
    }
    RECT hr = {24, 0, 24, 79};
    v.hint = Vnew(1, 80, &hr, nullptr, curpalette[PAL_BACKGROUND]);
    if (v.hint >= 0)
        Vputs(v.hint, 0, 0, VKEEP, HINT, hintattr);
    Wtop(Vwindow(v.text));
    v.eof = 0;
    v.hoff = 0;
    v.line = 0;
    v.page = -1;
    v.page++;
    v.pages[0].pos = here();
    v.pages[0].line = 0;
    if (showpage()) {
        closeview();
        return -1;
    }
    return 0;
}

}  // namespace

const char* fileview(const char* path) {
    static char chosen[3];
    std::memset(&v, 0, sizeof v);
    v.frame = v.text = v.hint = -1;
    v.path = path;
    if (openview(path))
        return nullptr;
    const char* result = nullptr;
    for (;;) {
        indicators();
        Dflush();
        int key = Kget();
        int r = 0;
        if (key == K_PGDN) {
            if (v.eof)
                continue;
            nextpage();
            r = showpage();
        } else if (key == K_PGUP) {
            if (v.page > 0)
                v.page--;
            v.eof = 0;
            r = showpage();
        } else if (key == K_HOME) {
            v.page = 0;
            v.line = 0;
            v.eof = 0;
            v.hoff = 0;
            r = showpage();
        } else if (key == K_END) {
            r = toend();
        } else if (key == K_RIGHT) {
            if (!v.right)
                continue;
            v.hoff += VIEWSTEP;
            v.eof = 0;
            r = showpage();
        } else if (key == K_LEFT) {
            if (v.hoff < VIEWSTEP)
                continue;
            v.hoff -= VIEWSTEP;
            v.eof = 0;
            r = showpage();
        } else if (key == K_F1) {
            TKhelp("top");
        } else if (key == '/') {
            const char* cmd = Mchoose();
            if (cmd && cmd[0]) {
                std::snprintf(chosen, sizeof chosen, "%s", cmd);
                result = chosen;
                break;
            }
        } else if (key == K_ESC || key == K_PMINUS) {
            break;
        } else if (key == K_F5) {
            result = "CR";
            break;
        } else {
            beep();
        }
        if (r) {
            closeview();
            return nullptr;
        }
    }
    closeview();
    return result;
}
