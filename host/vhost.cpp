// vhost, the reference host of the shell's host link.
//
//   vhost [program [arguments...]]
//
// Starts the shell (the vantor beside vhost, or the program given) with the host link's
// channel, answers the link while it runs and keeps its 848-byte state record between
// runs. When the shell ends:
//   0 (Quit, EXIT) and any other code: vhost ends with that code;
//   151, after set program: vhost runs that program on the terminal, then starts the
//        shell again (which fetches the state it saved);
//   152, the hand-over: vhost runs the menu program, the command line in the DOSMENU
//        setting (split at blanks, double quotes grouping; no host shell), and ends
//        with its exit code.
// The menu program counts as installed (bit value 2 of the host flags) when DOSMENU is
// set. The shell and the programs it leaves behind share one machine session (drives,
// current directories, clock), which vhost holds; vhost boots it (C:\AUTOEXEC.BAT) on
// the terminal before the shell's first start.
// The shell's home folder, where it keeps config.vnt and PALETTES.CFG, is the user's own:
// $XDG_CONFIG_HOME/vantor (or ~/.config/vantor), made on first use.
#include <getopt.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/exec/boot.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/settingsdir.h"
#include "machine/kernel/dosenv.h"
#include "machine/exec/exec.h"
#include "machine/exec/hostlink.h"

extern char** environ;

namespace {

uint8_t g_state[HOSTSTATE_SIZE];
HostRequest g_prog;   // the program set for after the shell
bool g_haveprog = false;

void put16(int off, unsigned v) {
    g_state[off] = static_cast<uint8_t>(v & 0xFF);
    g_state[off + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The host's own fields, written before every start of the shell.
void hostfields(const std::string& homedir) {
    const char* menu = mach_setting("DOSMENU");
    put16(HOSTSTATE_HOSTFLAGS, (menu && *menu) ? HOSTFLAG_MENU : 0);
    unsigned seg = 0, largest = 0;
    if (dos_allocmem(0xFFFF, &seg, &largest) == 0)
        dos_freemem(seg);
    put16(HOSTSTATE_OVERLAIDFREE, largest / 64);  // paragraphs to K
    std::memset(g_state + HOSTSTATE_HOMEDIR, 0, HOSTSTATE_HOMEDIRLEN);
    std::memcpy(g_state + HOSTSTATE_HOMEDIR, homedir.c_str(),
                std::min(homedir.size(), static_cast<size_t>(HOSTSTATE_HOMEDIRLEN - 1)));
    put16(HOSTSTATE_HOSTED, 1);
}

void defaultsignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}

int waitfor(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

// Answer the link until the shell ends; returns its exit code.
int serve(int fd, pid_t pid) {
    bool open = true;
    for (;;) {
        int st;
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) {
            if (WIFSIGNALED(st))
                return 128 + WTERMSIG(st);
            return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
        }
        if (!open)
            return waitfor(pid);
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r <= 0)
            continue;
        HostRequest rq;
        if (hostlink_recv(fd, &rq) != 0) {
            open = false;
            continue;
        }
        switch (rq.fn) {
        case HOSTFN_GETSTATE:
            hostlink_reply(fd, 0, g_state, sizeof g_state);
            break;
        case HOSTFN_SAVESTATE:
            std::memcpy(g_state, rq.state.data(), sizeof g_state);
            hostlink_reply(fd, 0, nullptr, 0);
            break;
        case HOSTFN_SETPROG:
            g_prog = std::move(rq);
            g_haveprog = true;
            hostlink_reply(fd, 0, nullptr, 0);
            break;
        default:
            hostlink_reply(fd, -1, nullptr, 0);
            break;
        }
    }
}

int runshell(const std::vector<std::string>& cmd, const std::vector<std::string>& session,
             const std::string& cwd) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        std::perror("vhost: socketpair");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("vhost: fork");
        return 1;
    }
    if (pid == 0) {
        defaultsignals();
        fcntl(sv[1], F_SETFD, 0);  // the one descriptor the shell inherits
        setenv("DOSHOST", std::to_string(sv[1]).c_str(), 1);
        for (const std::string& e : session) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            // The directory went away: the shell starts where vhost is.
        }
        std::vector<char*> argv;
        for (const std::string& a : cmd)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "vhost: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    close(sv[1]);
    int code = serve(sv[0], pid);
    close(sv[0]);
    return code;
}

// The program of an overlaid run, on the terminal; its end is of no concern to the shell.
void runprog(const HostRequest& rq) {
    const ExecLaunch& l = rq.prog;
    if (l.hostpath.empty()) {
        std::fprintf(stderr, "vhost: %s is not a program\n", rq.dospath.c_str());
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("vhost: fork");
        return;
    }
    if (pid == 0) {
        defaultsignals();
        if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) {
            // The directory went away: the program starts where vhost is.
        }
        std::vector<char*> argv, envp;
        for (const std::string& a : l.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : l.envp)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(l.hostpath.c_str(), argv.data(), envp.data());
        std::fprintf(stderr, "vhost: cannot start %s: %s\n", l.hostpath.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    waitfor(pid);
}

int runmenu() {
    const char* menu = mach_setting("DOSMENU");
    if (!menu || !*menu) {
        std::fprintf(stderr, "vhost: no menu program (DOSMENU is not set)\n");
        return HOSTLINK_EXITMENU;
    }
    std::vector<std::string> args = exec_splitargs(menu, std::strlen(menu));
    if (args.empty())
        return HOSTLINK_EXITMENU;
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("vhost: fork");
        return 1;
    }
    if (pid == 0) {
        defaultsignals();
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "vhost: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return waitfor(pid);
}

const char USAGE[] =
    "Usage: vhost [-h | --help | --version] [program [arguments...]]\n"
    "\n"
    "The reference host of the shell: starts vantor (or the program given), keeps its\n"
    "state between runs, runs the program it hands over (exit code 151) and starts it\n"
    "again, and on exit code 152 runs the menu program in DOSMENU. It holds the machine\n"
    "session and boots it with C:\\AUTOEXEC.BAT (DOSBOOT names another file or is off).\n"
    "The shell's home folder is $XDG_CONFIG_HOME/vantor (~/.config/vantor).\n"
    "\n"
    "  -h, --help show this text and exit\n"
    "  --version  show the version and exit\n";

// The shell's per-user home folder, made on first use; empty when there is none.
std::string userhome() {
    std::string dir;
    return mach_settingsdir("vantor", true, &dir) == 0 ? dir : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    static const char usageline[] = "Usage: vhost [-h | --help | --version] [program [arguments...]]\n";
    // "+": the options end at the program's name; what follows is the program's own.
    opterr = 1;
    int what = 0, opt;
    while ((opt = getopt_long(argc, argv, "+h", longopts, nullptr)) != -1) {
        if (opt == '?') {
            std::fputs(usageline, stderr);
            return 2;
        }
        if (!what)
            what = opt;
    }
    if (what == 'h') {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (what == 'V') {
#ifdef VANTOR_VERSION
        std::fputs("vhost " VANTOR_VERSION "\n", stdout);
#else
        std::fputs("vhost\n", stdout);
#endif
        return 0;
    }
    mach_requireterminal();
    namespace fs = std::filesystem;
    std::vector<std::string> cmd;
    for (int i = optind; i < argc; ++i)
        cmd.push_back(argv[i]);
    std::error_code ec;
    if (cmd.empty()) {
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        cmd.push_back(ec ? std::string("vantor") : (self.parent_path() / "vantor").string());
    }
    // The shell's files are the user's: the per-user folder as the machine shows it,
    // or where no drive holds it, the shell's own folder.
    std::string homedir;
    {
        std::string mine = userhome();
        if (mine.empty() || dos_fromhost(mine.c_str(), &homedir) != 0 || homedir.size() >= HOSTSTATE_HOMEDIRLEN)
            homedir.clear();
        std::string prog = cmd[0];
        if (homedir.empty() && prog.find('/') != std::string::npos) {
            fs::path dir = fs::absolute(fs::path(prog), ec).parent_path();
            if (dos_fromhost(dir.string().c_str(), &homedir) != 0)
                homedir.clear();
        }
    }
    // vhost holds the machine session, so drives and directories outlive each shell.
    std::vector<std::string> session = dos_childenv();
    // The session boots on the terminal, before the shell takes it.
    if (mach_bootpending()) {
        mach_start(MACH_TTY);
        mach_boot();
        mach_suspend();
    }

    // Ctrl+C at the terminal is for the program that runs, not for the host.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);

    std::string cwd;
    for (;;) {
        hostfields(homedir);
        g_haveprog = false;
        int code = runshell(cmd, session, cwd);
        if (code == HOSTLINK_EXITRUN) {
            if (g_haveprog) {
                runprog(g_prog);
                cwd = g_prog.prog.cwd;
            }
            continue;
        }
        if (code == HOSTLINK_EXITMENU)
            return runmenu();
        return code;
    }
}
