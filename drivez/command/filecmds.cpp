// DEL/ERASE, REN/RENAME and TYPE.
#include "drivez/command/filecmds.h"

#include "machine/kernel/doskernel.h"
#include "drivez/command/conio.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/parse.h"
#include "drivez/common/progutil.h"

namespace {

// The words of a tail that takes no switches; false, with the message given, when it
// has one.
bool plain_words(const std::string& tail, std::vector<std::string>* words) {
    for (const std::string& w : split_words(tail)) {
        // Splitting leaves no empty words, so w[0] exists. A "/" inside a word also begins a
        // switch, so "A/B" arrives as "A" and "/B" and is refused.
        if (w[0] == '/') {
            err_line("Invalid switch");
            return false;
        }
        words->push_back(w);
    }
    return true;
}

// The one file name a command takes; false, with the message given, for a switch, no
// name or more than one.
bool one_name(const std::string& tail, std::string* name) {
    std::vector<std::string> words;
    if (!plain_words(tail, &words))
        return false;
    if (words.empty()) {
        err_line("Required parameter missing");
        return false;
    }
    if (words.size() > 1) {
        err_line("Too many parameters");
        return false;
    }
    *name = words[0];
    return true;
}

}  // namespace

void cmd_del(const std::string& tail) {
    std::string pattern;
    if (!one_name(tail, &pattern))
        return;
    if (path_drive(pattern) < 0) {
        err_line(progutil::kBadDrive);
        return;
    }
    // A directory stands for the files in it: "SUB" turns into "SUB\*.*", and "C:" into "C:*.*".
    if (is_directory(pattern))
        pattern = join_path(pattern, "*.*");
    if (fcb_form(pattern) == std::string(11, '?')) {
        if (!ask_yn("Are you sure (Y/N)?"))
            return;
    }
    // The names are all collected before the first one is deleted, so the deletions cannot disturb
    // a search still under way.
    std::vector<Found> found;
    int err = find_all(pattern, 0, &found);
    if (err == DOSERR_NOPATH || err == DOSERR_DRIVE) {
        err_line(err == DOSERR_DRIVE ? progutil::kBadDrive : "Path not found");
        return;
    }
    if (found.empty()) {
        err_line("File not found");
        return;
    }
    // The found names carry no directory, so the pattern's own one, with its closing "\" or ":",
    // goes in front of each.
    std::string dir = dir_part(pattern);
    for (const Found& f : found) {
        // A file that cannot be deleted gets its message and the loop goes on with the next.
        int e = dos_unlink((dir + f.name).c_str());
        if (e == DOSERR_ACCESS)
            err_line("Access denied");
        else if (e)
            err_line("File not found");
    }
}

void cmd_ren(const std::string& tail) {
    std::vector<std::string> words;
    if (!plain_words(tail, &words))
        return;
    if (words.size() != 2) {
        err_line("Invalid number of parameters");
        return;
    }
    const std::string& from = words[0];
    const std::string& to = words[1];
    // The new name must be bare, because the source's directory is put in front of it below; a
    // rename cannot move a file.
    if (to.find_first_of("\\:/") != std::string::npos) {
        err_line("Invalid parameter");
        return;
    }
    if (path_drive(from) < 0) {
        err_line(progutil::kBadDrive);
        return;
    }
    std::vector<Found> found;
    // The error code is not looked at, as a bad path and a pattern without matches end in the same
    // message.
    find_all(from, 0, &found);
    if (found.empty()) {
        err_line("Duplicate file name or File not found");
        return;
    }
    std::string dir = dir_part(from);
    bool failed = false;
    for (const Found& f : found) {
        // Each target is worked out from its own source name: "*.BAK" applied to "A.TXT" gives
        // "A.BAK". An empty result counts as a failure.
        std::string target = wild_build(to, f.name);
        if (target.empty() || dos_rename((dir + f.name).c_str(), (dir + target).c_str()) != 0)
            failed = true;
    }
    // One message covers all failures, however many names were refused; the others have been
    // renamed by then.
    if (failed)
        err_line("Duplicate file name or File not found");
}

void cmd_type(const std::string& tail) {
    std::string name;
    if (!one_name(tail, &name))
        return;
    if (has_wild(name)) {
        err_line("Invalid filename or file not found");
        return;
    }
    int h;
    int err = dos_open(name.c_str(), DOSOPEN_READ, &h);
    if (err) {
        err_line(err == DOSERR_ACCESS ? "Access denied" : "File not found");
        return;
    }
    char buf[16384];
    for (;;) {
        unsigned got = 0;
        // A read error ends the listing quietly, just as the end of the file does, and the handle
        // is still closed below.
        if (dos_read(h, buf, sizeof buf, &got) != 0 || got == 0)
            break;
        // Byte 26 (Ctrl+Z) marks the end of a DOS text. With it at offset 40 of a 100-byte read,
        // 40 bytes are shown and n < got ends the loop.
        unsigned n = 0;
        while (n < got && buf[n] != 26)
            ++n;
        out_write(buf, n);
        if (n < got)
            break;
    }
    dos_close(h);
}
