/*
 * Carries a command line from its text to its execution and keeps the shell's state and
 * environment. run_line cuts the line into pieces, run_piece sets up standard input and output
 * around each one, and run_command chooses between a drive change, a built-in command and
 * run_external. run_batches feeds batch lines back into run_line, so these functions can nest.
 * g_here links them: while it is above zero, a batch file has to finish inside run_command, before
 * run_piece puts the standard handles back.
 */
#include "drivez/command/shell.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "drivez/command/batch.h"
#include "drivez/command/builtins.h"
#include "drivez/command/conio.h"
#include "drivez/command/fsutil.h"
#include "drivez/command/parse.h"
#include "drivez/command/prompt.h"
#include "drivez/command/run.h"
#include "drivez/common/progutil.h"

namespace {

enum { ENV_LIMIT = 32768 };  // the largest environment DOS gives a command processor

// Commands that run with redirection or in a pipe run a batch file to its end at once.
int g_here = 0;

size_t env_bytes(const std::vector<std::string>& env) {
    // Counts the block as it is laid out in memory: a NUL after each string and one more at the
    // end.
    size_t n = 1;
    for (const std::string& e : env)
        n += e.size() + 1;
    return n;
}

// The directories a pipe's temporary files may go to, best first.
std::vector<std::string> temp_dirs() {
    std::vector<std::string> dirs;
    const char* t = env_get("TEMP");
    // A TEMP that starts with "/" is a host path, not a DOS one, and is passed over.
    if (t && *t && t[0] != '/') {
        std::string d = t;
        if (d.back() != '\\')
            d += '\\';
        dirs.push_back(d);
    }
    dirs.push_back(std::string(1, static_cast<char>('A' + dos_getdrive())) + ":\\");
    dirs.push_back("C:\\");
    return dirs;
}

// A pipe's temporary files, while they exist, by host path: removed however the
// command processor ends (a signal, a closed terminal, an exit on an error), not only
// when the pipe is done.
enum { PIPEFILES = 2 };
// An empty string marks a free slot. Two slots are enough for one pipeline, which holds at most
// the input and the output file of the current piece.
char pipefiles[PIPEFILES][4096];

void drop_pipefiles() {
    for (char* f : pipefiles)
        if (f[0])
            ::unlink(f);
}

void pipefile_forget(const std::string& dospath) {
    std::string host;
    if (dos_tohost(dospath.c_str(), &host) != 0)
        return;
    for (char* f : pipefiles)
        if (host == f) {
            // The path is handed over before the slot is cleared, since clearing it wipes the
            // name.
            mach_onsignal_forget(f);
            f[0] = 0;
        }
}

void remove_temp(const std::string& dospath) {
    // The slot is given up first, so that it does not go on naming a file that is gone.
    pipefile_forget(dospath);
    dos_unlink(dospath.c_str());
}

bool make_temp(std::string* path) {
    static bool registered = false;
    if (!registered) {
        std::atexit(drop_pipefiles);
        registered = true;
    }
    for (const std::string& d : temp_dirs()) {
        char buf[256] = {};
        int h;
        if (dos_creattemp(d.c_str(), 0, buf, &h) == 0) {
            // Only the name is needed: run_piece opens the file again by its path, first to write
            // and then to read.
            dos_close(h);
            *path = buf;
            std::string host;
            // A host path too long for a slot, or one that finds no free slot, is not recorded;
            // the file still serves the pipe.
            if (dos_tohost(buf, &host) == 0 && host.size() < sizeof pipefiles[0])
                for (char* f : pipefiles)
                    if (!f[0]) {
                        std::strcpy(f, host.c_str());
                        mach_onsignal_unlink(f);
                        break;
                    }
            return true;
        }
    }
    return false;
}

void run_piece(const std::string& piece, const std::string& def_in, const std::string& def_out,
               bool in_pipe) {
    Redirs r;
    std::string cmd = take_redirs(piece, &r);
    if (r.bad) {
        err_line("Syntax error");
        return;
    }
    // A redirection in the piece wins over the pipe's file: in "A >X | B" A writes to X, and B
    // reads a temporary file that A never wrote to.
    std::string in = r.in.empty() ? def_in : r.in;
    std::string out = r.out.empty() ? def_out : r.out;
    SavedStd saved;
    if (!in.empty()) {
        int h;
        if (dos_open(in.c_str(), DOSOPEN_READ, &h) != 0) {
            err_line("File not found");
            return;
        }
        redirect_handle(0, h, &saved);
        dos_close(h);
    }
    if (!out.empty()) {
        int h;
        // Starting at 1 leads to dos_creat unless the append open succeeds, so ">>" on a missing
        // file creates it.
        int err = 1;
        if (r.append && !r.out.empty()) {
            err = dos_open(out.c_str(), DOSOPEN_WRITE, &h);
            if (!err) {
                long pos = 0;
                dos_lseek(h, 0, DOSSEEK_END, &pos);
            }
        }
        if (err)
            err = dos_creat(out.c_str(), 0, &h);
        if (err) {
            // Standard input may already be redirected here and has to be put back before leaving.
            restore_std(&saved);
            err_line(err == DOSERR_ACCESS ? "Access denied" : "File creation error");
            return;
        }
        redirect_handle(1, h, &saved);
        dos_close(h);
    }
    bool here = in_pipe || !in.empty() || !out.empty();
    // A counter and not a flag, so that an inner piece does not clear the mark of the outer one.
    if (here)
        ++g_here;
    run_command(cmd);
    if (here)
        --g_here;
    restore_std(&saved);
}

void batch_line(const std::string& line) {
    // Expansion comes first, so the tests for a label and for "@" see the expanded text.
    std::string s = batch_expand(line);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == ':')
        return;  // a label
    bool quiet = i < s.size() && s[i] == '@';
    if (quiet)
        ++i;
    std::string cmd = s.substr(i);
    if (shell().echo && !quiet) {
        out_crlf();
        show_prompt();
        out_line(cmd);
    }
    // Tested after the echo: a blank line still shows the prompt when echo is on.
    if (cmd.find_first_not_of(" \t") == std::string::npos)
        return;
    run_line(cmd);
}

}  // namespace

Shell& shell() {
    // The initializer runs once, on the first call, and copies the DOS environment until
    // dos_envstr gives null.
    static Shell s = [] {
        Shell sh;
        for (int i = 0; const char* e = dos_envstr(i); ++i)
            sh.env.push_back(e);
        return sh;
    }();
    return s;
}

const char* env_get(const std::string& name) {
    for (const std::string& e : shell().env) {
        size_t eq = e.find('=');
        // The lengths are compared first, so "PATH" does not match "PATHX=...". The result points
        // into the stored string and must not be kept across an env_set.
        if (eq == name.size() && strncasecmp(e.c_str(), name.c_str(), eq) == 0)
            return e.c_str() + eq + 1;
    }
    return nullptr;
}

bool env_set(const std::string& name, const std::string& value) {
    std::vector<std::string>& env = shell().env;
    size_t at = env.size();
    for (size_t i = 0; i < env.size(); ++i) {
        size_t eq = env[i].find('=');
        if (eq == name.size() && strncasecmp(env[i].c_str(), name.c_str(), eq) == 0) {
            at = i;
            break;
        }
    }
    if (value.empty()) {
        if (at < env.size())
            env.erase(env.begin() + static_cast<long>(at));
        return true;
    }
    // The change is made on a copy and swapped in only if it fits, so a refused value leaves the
    // environment as it was.
    std::vector<std::string> next = env;
    if (at < next.size())
        next[at] = name + "=" + value;
    else
        next.push_back(name + "=" + value);
    if (env_bytes(next) > ENV_LIMIT) {
        err_line("Out of environment space");
        return false;
    }
    env.swap(next);
    return true;
}

void run_line(const std::string& line) {
    std::vector<std::string> pieces = split_pipes(line);
    if (pieces.size() == 1) {
        run_piece(pieces[0], std::string(), std::string(), false);
        return;
    }
    std::string prev;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string next;
        if (i + 1 < pieces.size() && !make_temp(&next)) {
            err_line("Intermediate file error during pipe");
            break;
        }
        // For "A | B | C", A writes file 1, B reads it and writes file 2, file 1 is removed, and C
        // reads file 2. The first piece has no default input and the last no default output.
        run_piece(pieces[i], prev, next, true);
        if (!prev.empty())
            remove_temp(prev);
        prev = next;
        if (shell().exiting)
            break;
    }
    // Reached with a file left over when EXIT or a failed make_temp broke off the pipeline.
    if (!prev.empty())
        remove_temp(prev);
}

void run_command(const std::string& cmd) {
    std::string name, tail, raw;
    split_name(cmd, &name, &tail, &raw);
    if (name.empty())
        return;
    // Only a bare "C:" changes the drive; a longer name such as "C:FOO" goes on to the searches
    // below.
    if (name.size() == 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
        int drive = path_drive(name);
        if (drive < 0)
            err_line(progutil::kBadDrive);
        else
            dos_setdrive(drive);
        return;
    }
    if (run_builtin(name, tail))
        return;
    run_external(name, raw, tail, g_here > 0);
}

namespace {

// Ctrl+C typed while a batch file runs (between its lines) asks whether to end it,
// as DOS does: the programs of the machine are never ended from the keyboard, so
// this is the way out of a batch file that loops.
void check_break() {
    if (!isatty(0))
        return;  // keys come from a file or pipe: no one is there to type Ctrl+C
    uint16_t key;
    while (bios_keyready(&key)) {
        // Any other key stays in the buffer for whoever reads next, and a Ctrl+C behind it is not
        // seen until that key is taken.
        if ((key & 0xFF) != 3)
            return;
        bios_readkey();
        batch_break();
    }
}

}  // namespace

void run_batches(size_t depth) {
    // The lines of a batch file run as typed ones do: their own redirections decide.
    int here = g_here;
    // Left above zero, it would make a batch file named on a plain line run nested here instead of
    // being started.
    g_here = 0;
    std::string line;
    while (batch_depth() > depth && !shell().exiting) {
        check_break();
        // check_break may just have ended the batch file, and then no further line may be fetched.
        if (batch_depth() <= depth)
            break;
        if (batch_next_line(&line))
            batch_line(line);
    }
    g_here = here;
}

void show_prompt() {
    out_puts(render_prompt(env_get("PROMPT")).c_str());
}
