/*
 * Turns a command name into a .COM, .EXE or .BAT file and starts it. run_external and run_called
 * both resolve the name with find_program, and the batch flag it sets picks the way on. A batch
 * file goes to start_batch, whose lines are then fetched by run_batches; a program goes to
 * exec_program, which builds the environment block, command tail and FCBs for dos_exec. The
 * environment is read from shell().env, and a finished program leaves its code in shell().retcode.
 */
#include "drivez/command/run.h"

#include <cstring>
#include <vector>

#include "machine/kernel/doskernel.h"
#include "machine/exec/exec.h"
#include "drivez/command/batch.h"
#include "drivez/command/conio.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/parse.h"
#include "drivez/command/shell.h"

namespace {

// The path as a program file: with its own extension (only .COM, .EXE and .BAT
// run), or with each of them appended.
bool try_prog(std::string* path, bool* batch) {
    // Only the file part is searched for a dot, so that a dot in a directory name does not pass
    // for an extension.
    std::string fp = file_part(*path);
    if (fp.empty())
        return false;
    size_t dot = fp.find('.');
    if (dot != std::string::npos) {
        // The extension runs from the first dot: "A.B.COM" gives ".B.COM" and is refused.
        std::string ext = upper(fp.substr(dot));
        if (ext != ".COM" && ext != ".EXE" && ext != ".BAT")
            return false;
        *batch = ext == ".BAT";
        return file_exists(*path);
    }
    static const char* const kExts[] = {".COM", ".EXE", ".BAT"};
    for (const char* e : kExts) {
        if (file_exists(*path + e)) {
            *path += e;
            *batch = std::strcmp(e, ".BAT") == 0;
            return true;
        }
    }
    return false;
}

// The directories of PATH. An element in host form ("/usr/bin", or a whole host
// PATH "/usr/bin:/bin") stands for the drive directory that holds it.
std::vector<std::string> path_dirs() {
    std::vector<std::string> dirs;
    const char* p = env_get("PATH");
    if (!p)
        return dirs;
    std::string all = p;
    size_t i = 0;
    // An element ends at j and the next starts at j + 1. With "C:\DOS;D:\BIN" (13 characters) i
    // goes 0, 7, 14, and 14 ends the loop.
    while (i <= all.size()) {
        size_t j = all.find(';', i);
        if (j == std::string::npos)
            j = all.size();
        std::string el = all.substr(i, j - i);
        i = j + 1;
        if (el.empty())
            continue;
        // Only elements that start with "/" are split at ":", because in a DOS path the colon
        // belongs to the drive letter.
        if (el[0] != '/') {
            dirs.push_back(el);
            continue;
        }
        size_t a = 0;
        while (a <= el.size()) {
            size_t b = el.find(':', a);
            if (b == std::string::npos)
                b = el.size();
            std::string host = el.substr(a, b - a);
            a = b + 1;
            std::string dos;
            if (!host.empty() && dos_fromhost(host.c_str(), &dos) == 0)
                dirs.push_back(dos);
        }
    }
    return dirs;
}

void exec_program(const std::string& path, const std::string& tail) {
    std::string block;
    for (const std::string& e : shell().env) {
        block += e;
        block += '\0';
    }
    // An extra NUL closes the block: "A=1" and "B=2" make 4 + 4 + 1 = 9 bytes.
    block += '\0';
    // Keep the block at a paragraph boundary, as DOS has it at offset 0 of a segment.
    std::vector<char> envmem(block.size() + 16);
    char* env = envmem.data();
    // At most 15 steps, which the 16 spare bytes of envmem cover.
    while (reinterpret_cast<uintptr_t>(env) % 16)
        ++env;
    std::memcpy(env, block.data(), block.size());

    uint8_t cmdtail[128];
    // 126 characters at most: with the count byte before them and the CR after them they fill the
    // 128 bytes of cmdtail exactly.
    size_t n = tail.size() > 126 ? 126 : tail.size();
    cmdtail[0] = static_cast<uint8_t>(n);
    std::memcpy(cmdtail + 1, tail.data(), n);
    cmdtail[1 + n] = 13;

    uint8_t fcb1[37] = {}, fcb2[37] = {};
    std::string t(tail.substr(0, n));
    const char* end = t.c_str();
    // The first call moves `end` on, and the second parses from there. Both point into `t`, which
    // must live until they are done.
    dos_parsefcb(end, 1, fcb1, &end);
    dos_parsefcb(end, 1, fcb2, &end);

    EXECPARM pb{env, cmdtail, fcb1, fcb2};
    int err = dos_exec(path.c_str(), &pb);
    if (err) {
        switch (err) {
        case DOSERR_NOMEM:
            err_line("Program too big to fit in memory");
            break;
        case DOSERR_ACCESS:
            err_line("Access denied");
            break;
        case DOSERR_NOFILE:
        case DOSERR_NOPATH:
        case DOSERR_DRIVE:
            err_line("Bad command or file name");
            break;
        default:
            err_line("EXEC failure");
            break;
        }
        // A program that did not start leaves the previous retcode in place.
        return;
    }
    unsigned code = dos_getretcode();
    shell().retcode = static_cast<int>(code & 0xFF);
    if ((code >> 8) == TERM_BREAK && batch_depth() > 0) {
        if (ask_yn("Terminate batch job (Y/N)? "))
            batch_end_all();
    }
}

void start_batch(const std::string& path, const std::string& raw, const std::string& tail,
                 bool call, bool here) {
    std::vector<std::string> args;
    args.push_back(raw);
    for (const std::string& a : split_plain(tail))
        args.push_back(a);
    if (here) {
        // The depth is taken before the batch file starts, so run_batches returns once this file
        // is finished and not the ones already running.
        size_t depth = batch_depth();
        batch_start(path, args, true);
        run_batches(depth);
    } else {
        batch_start(path, args, call);
    }
}

}  // namespace

bool find_program(const std::string& name, std::string* path, bool* batch) {
    *batch = false;
    std::string p = name;
    if (try_prog(&p, batch)) {
        // When canonical gives nothing, the path is passed on as it was found.
        std::string c = canonical(p);
        *path = c.empty() ? p : c;
        return true;
    }
    if (name.find_first_of("\\/") != std::string::npos)
        return false;
    std::string base = name;
    // The PATH search drops a drive prefix: "A:FOO" is looked for as "FOO" in each directory.
    if (base.size() >= 2 && base[1] == ':')
        base = base.substr(2);
    // 12 is the length of a full 8.3 name, dot included.
    if (base.empty() || base.size() > 12)
        return false;
    for (const std::string& dir : path_dirs()) {
        std::string cand = join_path(dir, base);
        if (try_prog(&cand, batch)) {
            std::string c = canonical(cand);
            *path = c.empty() ? cand : c;
            return true;
        }
    }
    return false;
}

void run_external(const std::string& name, const std::string& raw, const std::string& tail,
                  bool here) {
    std::string path;
    bool batch = false;
    if (!find_program(name, &path, &batch)) {
        err_line("Bad command or file name");
        return;
    }
    if (batch)
        start_batch(path, raw, tail, false, here);
    else
        exec_program(path, tail);
}

void run_called(const std::string& line) {
    std::string name, tail, raw;
    split_name(line, &name, &tail, &raw);
    if (name.empty())
        return;
    std::string path;
    bool batch = false;
    // Only a batch file is started from here. Everything else goes to run_command with the whole
    // line, so built-in commands and drive changes work after CALL too.
    if (find_program(name, &path, &batch) && batch) {
        start_batch(path, raw, tail, true, false);
        return;
    }
    run_command(line);
}
