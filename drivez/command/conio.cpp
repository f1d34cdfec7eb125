/*
 * Moves text and keys between the shell and DOS handles 0, 1 and 2. Output funnels through
 * write_handle, and text bound for the console also passes through track, which keeps the shared
 * g_column that prompts hand to the line editor. Whether a handle is the console is asked of DOS
 * at each call, so a redirection takes effect at once. Input goes to the line editor or keyboard
 * on the console, and otherwise byte by byte from handle 0. redirect_handle and restore_std work
 * as a pair around one SavedStd.
 */
#include "drivez/command/conio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"

namespace {

int g_column = 0;

void track(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        // A tab moves to the next multiple of 8: column 3 gives 8, and column 8 gives 16.
        if (c == '\r' || c == '\n')
            g_column = 0;
        else if (c == '\b')
            g_column = g_column > 0 ? g_column - 1 : 0;
        else if (c == '\t')
            g_column = (g_column / 8 + 1) * 8;
        else
            ++g_column;
    }
}

void write_handle(int h, const char* s, size_t n) {
    while (n > 0) {
        unsigned done = 0;
        unsigned chunk = n > 0x8000 ? 0x8000 : static_cast<unsigned>(n);
        // Writing nothing without an error, as on a full disk, must also end the loop, or it would
        // never finish.
        if (dos_write(h, s, chunk, &done) != 0 || done == 0)
            return;
        s += done;
        n -= done;
    }
}

bool is_console(int h, unsigned bit) {
    unsigned info = 0;
    if (dos_ioctl_getinfo(h, &info) != 0)
        return false;
    // Bit 0x80 marks a device rather than a file; the caller's bit is 1 for console input, 2 for
    // console output.
    return (info & 0x80) && (info & bit);
}

// One byte of redirected input, or -1 at its end.
int read_byte() {
    unsigned char c;
    unsigned done = 0;
    if (dos_read(0, &c, 1, &done) != 0 || done == 0)
        return -1;
    return c;
}

}  // namespace

void out_write(const char* s, size_t n) {
    if (out_is_console())
        track(s, n);
    write_handle(1, s, n);
}

void out_puts(const char* s) {
    out_write(s, std::strlen(s));
}

void out_crlf() {
    out_write("\r\n", 2);
}

void out_line(const std::string& s) {
    std::string t = s + "\r\n";
    out_write(t.data(), t.size());
}

void out_printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the full length even when it had to cut, so longer text is limited to the
    // 1023 characters buf holds.
    out_write(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void err_line(const char* s) {
    std::string t = std::string(s) + "\r\n";
    if (is_console(2, 2))
        track(t.data(), t.size());
    write_handle(2, t.data(), t.size());
}

bool in_is_console() {
    return is_console(0, 1);
}

bool out_is_console() {
    return is_console(1, 2);
}

int out_column() {
    return g_column;
}

int in_line(char* buf, int max, int column, LineTemplate* tmpl) {
    if (in_is_console())
        return line_edit(buf, max, column, tmpl);
    int n = 0;
    int c = read_byte();
    if (c < 0 || c == 26)
        return -1;
    while (c >= 0 && c != 26 && c != '\r' && c != '\n') {
        // Characters past max are read but dropped, so the next call starts on a new line. buf
        // needs max + 1 bytes for the closing zero.
        if (n < max)
            buf[n++] = static_cast<char>(c);
        c = read_byte();
    }
    if (c == '\r') {
        // Take the line feed of a CR LF pair along.
        long pos = 0;
        // A lone CR also ends a line; the byte read after it belongs to the next line and is given
        // back by seeking.
        int d = read_byte();
        if (d >= 0 && d != '\n')
            dos_lseek(0, -1, DOSSEEK_CUR, &pos);
    }
    buf[n] = 0;
    // DOS echoes what buffered input reads, from a file too.
    out_write(buf, static_cast<size_t>(n));
    out_crlf();
    return n;
}

int in_key() {
    if (in_is_console())
        return bios_readkey() & 0xFF;
    int c = read_byte();
    return c == 26 ? -1 : c;
}

int ask_yn(const char* question) {
    for (;;) {
        out_puts(question);
        char buf[LINE_MAX + 1];
        LineTemplate t{};
        int n = in_line(buf, LINE_MAX, out_column(), &t);
        // End of input counts as No, since asking again could never get an answer.
        if (n < 0)
            return 0;
        int i = 0;
        while (i < n && (buf[i] == ' ' || buf[i] == '\t'))
            ++i;
        if (buf[i] == 'y' || buf[i] == 'Y')
            return 1;
        if (buf[i] == 'n' || buf[i] == 'N')
            return 0;
    }
}

int redirect_handle(int target, int handle, SavedStd* saved) {
    int copy = -1;
    int err = dos_dup(target, &copy);
    if (err)
        return err;
    err = dos_dup2(handle, target);
    if (err) {
        dos_close(copy);
        return err;
    }
    // Only the first copy is the original handle; later ones are redirections and are closed. The
    // caller still owns the handle passed in.
    if (target == 0) {
        if (saved->in < 0)
            saved->in = copy;
        else
            dos_close(copy);
    } else {
        if (saved->out < 0)
            saved->out = copy;
        else
            dos_close(copy);
    }
    return 0;
}

void restore_std(SavedStd* saved) {
    if (saved->in >= 0) {
        dos_dup2(saved->in, 0);
        dos_close(saved->in);
        saved->in = -1;
    }
    if (saved->out >= 0) {
        dos_dup2(saved->out, 1);
        dos_close(saved->out);
        saved->out = -1;
    }
}
