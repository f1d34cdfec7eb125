// DIR [d:][path][name[.ext]] [/P] [/W]: the volume and directory heading, one line
// per entry (or five names a line with /W), the count and the free space.
#include "drivez/command/dircmd.h"

#include <cstdio>

#include "machine/kernel/doskernel.h"
#include "drivez/command/batch.h"
#include "drivez/command/conio.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/parse.h"
#include "drivez/command/shell.h"
#include "drivez/common/progutil.h"

namespace {

// The pattern DIR lists for its argument: a directory lists everything in it, a name
// without an extension means every extension, ".EXT" every name.
std::string dir_pattern(const std::string& arg) {
    if (arg.empty())
        return "*.*";
    // This test comes before the name rules, or a directory DOCS would turn into the pattern
    // DOCS.*, and ".." would be taken for an extension.
    if (is_directory(arg))
        return join_path(arg, "*.*");
    std::string dir = dir_part(arg), name = file_part(arg);
    if (name.empty())
        return arg + "*.*";
    // ".TXT" becomes "*.TXT" and "README" becomes "README.*"; a name with a dot further on, such
    // as "A.B", stays as typed.
    if (name[0] == '.')
        name = "*" + name;
    else if (name.find('.') == std::string::npos)
        name += ".*";
    return dir + name;
}

void split83(const std::string& name, std::string* base, std::string* ext) {
    // These two names are all dots, so splitting at the first dot would leave the base empty.
    if (name == "." || name == "..") {
        *base = name;
        ext->clear();
        return;
    }
    size_t dot = name.find('.');
    *base = name.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string listing_line(const Found& f) {
    std::string base, ext;
    split83(f.name, &base, &ext);
    char size[32];
    // Nine characters wide, like the size field, so that the dates line up for files and
    // directories alike.
    if (f.attr & DOSATTR_DIR)
        std::snprintf(size, sizeof size, " <DIR>   ");
    else
        std::snprintf(size, sizeof size, "%9lu", static_cast<unsigned long>(f.size));
    std::string sz = size;
    if (sz[0] != ' ')
        sz = " " + sz;  // a size of nine digits or more still stands apart from the name
    // DOS packs the hour in the top five bits and the minute in the next six: 0x6D60 is 13:43,
    // shown as 1:43p. The date holds years since 1980, month and day: 0x1A21 is 1-01-93.
    int hour = (f.time >> 11) & 31, minute = (f.time >> 5) & 63;
    int year = ((f.date >> 9) & 127) + 1980, month = (f.date >> 5) & 15, day = f.date & 31;
    // Hours 0 and 12 both show as 12, told apart by the a or p.
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    char line[128];
    std::snprintf(line, sizeof line, "%-8s %-3s%s  %2d-%02d-%02d  %2d:%02d%c", base.c_str(),
                  ext.c_str(), sz.c_str(), month, day, year % 100, h12, minute,
                  hour < 12 ? 'a' : 'p');
    return line;
}

std::string wide_entry(const Found& f) {
    std::string base, ext;
    split83(f.name, &base, &ext);
    char buf[32];
    // Fixed at 12 columns for an 8.3 name, so five entries with four gaps of 4 take 76 columns and
    // fit an 80-column row.
    std::snprintf(buf, sizeof buf, "%-8s %-3s", base.c_str(), ext.c_str());
    return buf;
}

// /P: a pause after each screenful. Ctrl+C at the pause ends the listing.
struct Pager {
    bool on;
    int lines = 0;
    // Once set, line() does nothing, so cmd_dir can run its loops to the end without testing for a
    // break.
    bool stopped = false;
    void line(const std::string& s) {
        if (stopped)
            return;
        out_line(s);
        // Lines are counted only with /P. Stopping at 23 leaves room for the prompt on a 25-row
        // screen.
        if (on && ++lines >= 23) {
            out_puts("Strike a key when ready . . . ");
            // 3 is the character code of Ctrl+C; batch_break is told as well, since the break
            // concerns more than this listing.
            if (in_key() == 3) {
                batch_break();
                stopped = true;
                return;
            }
            out_crlf();
            lines = 0;
        }
    }
};

}  // namespace

void cmd_dir(const std::string& tail) {
    bool wide = false, page = false;
    std::string arg;
    for (const std::string& w : split_words(tail)) {
        if (w == "/W") {
            wide = true;
        } else if (w == "/P") {
            page = true;
        } else if (w[0] == '/') {
            err_line("Invalid switch");
            return;
        } else if (arg.empty()) {
            // Switches may stand before or after the name, but a second name is refused. Both
            // errors return before any heading is printed.
            arg = w;
        } else {
            err_line("Too many parameters");
            return;
        }
    }
    // Counted from 0 for A, hence the 'A' + drive below; the kernel calls take drive + 1, because
    // 0 means the default drive there.
    int drive = path_drive(arg);
    if (drive < 0) {
        err_line(progutil::kBadDrive);
        return;
    }
    std::string pattern = dir_pattern(arg);
    Pager pg{page};

    char label[16] = {};
    out_crlf();
    if (dos_getlabel(drive + 1, label) == 0 && label[0])
        pg.line(std::string(" Volume in drive ") + static_cast<char>('A' + drive) + " is " + label);
    else
        pg.line(std::string(" Volume in drive ") + static_cast<char>('A' + drive) + " has no label");
    std::string d = dir_part(pattern);
    // An empty path or a bare "A:" means the current directory, which the added dot names
    // explicitly: "A:" becomes "A:.".
    if (d.empty() || d.back() == ':')
        d += ".";
    std::string where = canonical(d);
    while (where.size() > 3 && where.back() == '\\')
        where.pop_back();
    if (where.empty())
        where = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    pg.line(" Directory of  " + where);
    pg.line("");

    std::vector<Found> found;
    // DOSATTR_DIR adds directories to the plain files; they are listed and also counted in the
    // File(s) total.
    int err = find_all(pattern, DOSATTR_DIR, &found);
    std::vector<Found> shown;
    for (const Found& f : found)
        if (!(f.attr & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_LABEL)))
            shown.push_back(f);
    if (err || shown.empty()) {
        // Bypassing the pager is harmless here: only three lines have gone through it, so it
        // cannot have stopped yet.
        out_line("File not found");
        return;
    }
    if (wide) {
        std::string line;
        int n = 0;
        for (const Found& f : shown) {
            if (n)
                line += "    ";
            line += wide_entry(f);
            if (++n == 5) {
                pg.line(line);
                line.clear();
                n = 0;
            }
        }
        // The last row may hold fewer than five names and still has to be printed.
        if (n)
            pg.line(line);
    } else {
        for (const Found& f : shown)
            pg.line(listing_line(f));
    }
    unsigned avail = 0, bytes = 0, total = 0;
    unsigned spc = dos_diskfree(drive + 1, &avail, &bytes, &total);
    // 0xFFFF sectors per cluster signals failure and shows as 0 bytes. The cast comes first so
    // that the whole product is computed as unsigned long: 4 sectors of 512 bytes and 1000 free
    // clusters give 2048000.
    unsigned long freeb = spc == 0xFFFF ? 0 : static_cast<unsigned long>(spc) * bytes * avail;
    char foot[80];
    std::snprintf(foot, sizeof foot, "%9d File(s) %9lu bytes free", static_cast<int>(shown.size()),
                  freeb);
    pg.line(foot);
}
