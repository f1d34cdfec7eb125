// COPY source[+source...] [destination] [/A] [/B] [/V]: files one to one (wild cards
// in the source, and in the destination as REN builds names), or concatenated into
// one destination (sources joined with "+", or several sources and a single
// destination file). /A and /B set ASCII or binary mode for the file before them and
// every file after them: an ASCII source ends at its first ^Z, an ASCII destination
// gets a ^Z at its end. Plain copies are binary, concatenations ASCII.
#include "drivez/command/copycmd.h"

#include <cstdio>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "drivez/command/conio.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/lineedit.h"
#include "drivez/command/parse.h"

namespace {

struct Tok {
    enum Kind { WORD, PLUS, SWITCH } kind;
    std::string text;
};

std::vector<Tok> tokens(const std::string& tail) {
    std::vector<Tok> out;
    size_t i = 0;
    while (i < tail.size()) {
        char c = tail[i];
        if (is_delim(c)) {
            ++i;
        } else if (c == '+') {
            out.push_back({Tok::PLUS, "+"});
            ++i;
        } else if (c == '/') {
            std::string s = "/";
            ++i;
            if (i < tail.size() && !is_delim(tail[i]))
                s += tail[i++];
            out.push_back({Tok::SWITCH, upper(s)});
        } else {
            std::string w;
            while (i < tail.size() && !is_delim(tail[i]) && tail[i] != '+' && tail[i] != '/')
                w += tail[i++];
            out.push_back({Tok::WORD, w});
        }
    }
    return out;
}

struct Item {
    std::string name;
    int mode = 0;  // 0 not given, 'A' or 'B'
};

struct SrcFile {
    std::string path;   // as it is opened
    std::string shown;  // as it is listed
    bool device = false;
};

// The files a source names: a device as it is, a directory's files, the files that
// match a pattern (plain files only).
std::vector<SrcFile> expand(const std::string& src) {
    std::vector<SrcFile> out;
    if (is_device_name(src)) {
        out.push_back({src, upper(src), true});
        return out;
    }
    std::string pattern = is_directory(src) ? join_path(src, "*.*") : src;
    std::string dir = dir_part(pattern);
    std::vector<Found> found;
    find_all(pattern, 0, &found);
    for (const Found& f : found)
        out.push_back({dir + f.name, upper(dir) + f.name, false});
    return out;
}

const char* open_message(int err) {
    switch (err) {
    case DOSERR_NOFILE:
    case DOSERR_NOPATH:
        return "File not found";
    case DOSERR_ACCESS:
        return "Access denied";
    default:
        return "File not found";
    }
}

bool is_dev_handle(int h) {
    unsigned info = 0;
    return dos_ioctl_getinfo(h, &info) == 0 && (info & 0x80);
}

// Copy from an open source to an open destination; false after "Insufficient disk
// space". An ASCII source ends at its first ^Z.
bool pump(int from, int to, bool ascii) {
    static char buf[32768];
    for (;;) {
        unsigned got = 0;
        if (dos_read(from, buf, sizeof buf, &got) != 0 || got == 0)
            return true;
        bool stop = false;
        if (ascii) {
            for (unsigned i = 0; i < got; ++i)
                if (buf[i] == 26) {
                    got = i;
                    stop = true;
                    break;
                }
        }
        unsigned put = 0;
        if (got && (dos_write(to, buf, got, &put) != 0 || put < got)) {
            err_line("Insufficient disk space");
            return false;
        }
        if (stop)
            return true;
    }
}

bool is_con(const SrcFile& s) {
    if (!s.device)
        return false;
    std::string n = upper(file_part(s.path));
    return n.compare(0, 3, "CON") == 0 && (n.size() == 3 || n[3] == '.' || n[3] == ':');
}

// COPY CON: lines typed with the DOS line editor until a ^Z (F6 or Ctrl+Z). False
// when Ctrl+C gave the copy up.
bool read_console(std::string* data) {
    LineTemplate t{};
    data->clear();
    for (;;) {
        char buf[LINE_MAX + 1];
        int n = line_edit(buf, LINE_MAX, 0, &t);
        if (n < 0)
            return false;
        std::string line(buf, static_cast<size_t>(n));
        size_t z = line.find('\x1a');
        if (z != std::string::npos) {
            *data += line.substr(0, z);
            return true;
        }
        *data += line + "\r\n";
    }
}

bool put_all(int to, const std::string& data) {
    unsigned put = 0;
    if (!data.empty() &&
        (dos_write(to, data.data(), static_cast<unsigned>(data.size()), &put) != 0 || put < data.size())) {
        err_line("Insufficient disk space");
        return false;
    }
    return true;
}

bool end_ascii(int to) {
    unsigned put = 0;
    char z = 26;
    if (dos_write(to, &z, 1, &put) != 0 || put != 1) {
        err_line("Insufficient disk space");
        return false;
    }
    return true;
}

// One file under two names (links, a second alias): decided by host identity, never
// by the DOS text. 1 one file, 0 two, -1 when the destination's drive failed (a
// critical error answered Fail), so that no copy can be made.
int same_file(const SrcFile& s, const std::string& dest) {
    if (s.device || is_device_name(dest))
        return 0;
    dos_hostid a, b;
    if (dos_fileid(s.path.c_str(), &a) != 0)
        return 0;
    int err = dos_fileid(dest.c_str(), &b);
    if (err == DOSERR_FAIL24)
        return -1;
    return err == 0 && dos_sameid(a, b);
}

// Where a copy goes: a device directly; a file into a new file with no name in the
// destination's folder, which takes the destination's name only when it is whole, so
// that a copy that fails, or a signal, leaves the old file as it was and no part of a
// new one. The new file has the source's permission bits (less the umask); a file it
// replaces keeps its own.
struct Target {
    std::string dest;
    bool whole = false;  // a new file, not a device
    int h = -1;
};

void creation_error(int err) {
    err_line(err == DOSERR_ACCESS ? "Access denied" : "File creation error");
}

bool target_open(Target* t, const std::string& dest, int like) {
    t->dest = dest;
    t->whole = false;
    int err;
    if (is_device_name(dest)) {
        err = dos_creat(dest.c_str(), 0, &t->h);
    } else {
        int attr = 0;
        err = dos_getattr(dest.c_str(), &attr);
        if (err == DOSERR_FAIL24 || (err == 0 && (attr & (DOSATTR_RDONLY | DOSATTR_DIR)))) {
            creation_error(err ? err : DOSERR_ACCESS);
            return false;
        }
        err = dos_creatwhole(dest.c_str(), like, &t->h);
        t->whole = err == 0;
    }
    if (err) {
        creation_error(err);
        return false;
    }
    return true;
}

// Close the target; a whole file takes the destination's place, a failed one goes.
bool target_close(Target* t, bool ok) {
    int h = t->h;
    t->h = -1;
    if (!t->whole || !ok) {
        dos_close(h);
        return ok;
    }
    int err = dos_putwhole(h, t->dest.c_str(), 0);
    if (err) {
        dos_close(h);   // still open after a critical error answered FAIL
        creation_error(err);
        return false;
    }
    return true;
}

// One file to one file; the destination keeps the source's date and time.
bool copy_one(const SrcFile& src, const std::string& dest, int smode, int dmode) {
    Target t;
    if (is_con(src)) {
        std::string data;
        if (!read_console(&data) || !target_open(&t, dest, -1))
            return false;
        bool ok = put_all(t.h, data) && (dmode != 'A' || end_ascii(t.h));
        return target_close(&t, ok);
    }
    int in;
    int err = dos_open(src.path.c_str(), DOSOPEN_READ, &in);
    if (err) {
        err_line(open_message(err));
        return false;
    }
    bool ascii = smode == 'A' || (smode == 0 && is_dev_handle(in));
    if (!target_open(&t, dest, in)) {
        dos_close(in);
        return false;
    }
    bool ok = pump(in, t.h, ascii);
    if (ok && dmode == 'A')
        ok = end_ascii(t.h);
    if (ok && !is_dev_handle(in) && !is_dev_handle(t.h)) {
        unsigned date = 0, time = 0;
        if (dos_getftime(in, &date, &time) == 0)
            dos_setftime(t.h, date, time);
    }
    dos_close(in);
    return target_close(&t, ok);
}

void copied(int n) {
    out_printf("%9d File(s) copied\r\n", n);
}

// Several sources into one destination.
void concatenate(const std::vector<Item>& srcs, const std::string& dest, int dmode) {
    struct Part {
        SrcFile f;
        int mode;
    };
    std::vector<Part> parts;
    for (const Item& it : srcs)
        for (const SrcFile& f : expand(it.name))
            parts.push_back({f, it.mode ? it.mode : 'A'});
    if (parts.empty()) {
        err_line("File not found");
        copied(0);
        return;
    }
    // COPY A+B A appends to A: the new file simply starts with A's bytes, read like
    // any other source (up to its first ^Z when read as ASCII).
    Target t;
    if (!target_open(&t, dest, -1)) {
        copied(0);
        return;
    }
    bool ok = true;
    for (size_t i = 0; i < parts.size() && ok; ++i) {
        const Part& p = parts[i];
        out_line(p.f.shown);
        if (i > 0 && same_file(p.f, dest) > 0) {
            err_line("Content of destination lost before copy");
            continue;
        }
        if (is_con(p.f)) {
            std::string data;
            ok = read_console(&data) && put_all(t.h, data);
            continue;
        }
        int in;
        int err = dos_open(p.f.path.c_str(), DOSOPEN_READ, &in);
        if (err) {
            err_line(open_message(err));
            continue;
        }
        ok = pump(in, t.h, p.mode == 'A');
        dos_close(in);
    }
    if (ok && dmode != 'B')
        ok = end_ascii(t.h);
    ok = target_close(&t, ok);
    copied(ok ? 1 : 0);
}

void copy_command(const std::string& tail);

}  // namespace

// The folders the command put files in reach the disk once, at its end.
void cmd_copy(const std::string& tail) {
    copy_command(tail);
    dos_syncwhole();
}

namespace {

void copy_command(const std::string& tail) {
    std::vector<Item> srcs;
    Item dest;
    bool have_dest = false, after_plus = false;
    Item* last = nullptr;
    int cur = 0;
    for (const Tok& t : tokens(tail)) {
        switch (t.kind) {
        case Tok::WORD:
            if (srcs.empty() || after_plus) {
                srcs.push_back({t.text, cur});
                last = &srcs.back();
                after_plus = false;
            } else if (!have_dest) {
                dest = {t.text, cur};
                have_dest = true;
                last = &dest;
            } else {
                err_line("Invalid number of parameters");
                return;
            }
            break;
        case Tok::PLUS:
            after_plus = true;
            break;
        case Tok::SWITCH:
            if (t.text == "/A" || t.text == "/B") {
                cur = t.text[1];
                if (last)
                    last->mode = cur;
            } else if (t.text != "/V") {
                err_line("Invalid switch");
                return;
            }
            break;
        }
    }
    if (srcs.empty()) {
        err_line("Required parameter missing");
        return;
    }
    bool concat = srcs.size() > 1;
    const std::string& s0 = srcs[0].name;
    bool many = has_wild(s0) || (!is_device_name(s0) && is_directory(s0));
    bool dest_dir = !have_dest || is_directory(dest.name) ||
                    (!dest.name.empty() && (dest.name.back() == '\\' || dest.name.back() == ':'));
    bool dest_wild = have_dest && has_wild(file_part(dest.name));
    if (!concat && many && have_dest && !dest_dir && !dest_wild)
        concat = true;
    if (concat) {
        std::string d = have_dest ? dest.name : s0;
        if (!have_dest && has_wild(s0)) {
            err_line("File cannot be copied onto itself");
            copied(0);
            return;
        }
        if (dest_wild) {
            std::vector<SrcFile> first = expand(s0);
            d = join_path(dir_part(dest.name),
                          wild_build(file_part(dest.name), first.empty() ? s0 : file_part(first[0].path)));
        }
        concatenate(srcs, d, dest.mode);
        return;
    }

    std::vector<SrcFile> files = expand(s0);
    if (files.empty()) {
        err_line("File not found");
        copied(0);
        return;
    }
    int count = 0;
    std::string dname = have_dest ? dest.name : std::string();
    for (const SrcFile& f : files) {
        std::string name = file_part(f.path);
        std::string target;
        if (f.device && !have_dest) {
            err_line("File cannot be copied onto itself");
            continue;
        }
        if (dest_dir)
            target = join_path(dname, name);
        else if (dest_wild)
            target = join_path(dir_part(dname), wild_build(file_part(dname), name));
        else
            target = dname;
        if (many)
            out_line(f.shown);
        int same = same_file(f, target);
        if (same > 0) {
            err_line("File cannot be copied onto itself");
            continue;
        }
        if (same < 0) {
            creation_error(DOSERR_FAIL24);
            if (!many)
                break;
            continue;
        }
        if (copy_one(f, target, srcs[0].mode, dest.mode))
            ++count;
        else if (!many)
            break;
    }
    copied(count);
}

}  // namespace
