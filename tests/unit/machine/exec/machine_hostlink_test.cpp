// The host link: no host without a channel; with the reference host, the state record
// kept across an overlaid run and the hand-over to the menu program.
#include <gtest/gtest.h>

#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/exec/hostlink.h"
#include "tests/unit/hostfile.h"

extern char** environ;

namespace {

using hostfile::readfile;

std::string tempdir() {
    char tmpl[] = "/tmp/vantor-host-XXXXXX";
    return mkdtemp(tmpl);
}

// Run a program on a pseudo-terminal of its own (the host needs a terminal), with extra
// environment entries; what it writes there is read and dropped. Returns its exit status.
int spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || s.substr(0, s.find('=')) == x.substr(0, x.find('='));
        if (!replaced)
            env.push_back(s);
    }
    for (const std::string& x : extra)
        if (x.back() != '=')
            env.push_back(x);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int master = -1;
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
    close(master);
    int st;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

const std::string kFixture = std::string(BUILD_DIR) + "/fixtures/execfix_host";

TEST(HostLink, NoHostInThisProcess) {
    uint8_t* st = nullptr;
    EXPECT_EQ(hostlink_getstate(&st), 0);
    ASSERT_NE(st, nullptr);
    for (int i = 0; i < HOSTSTATE_SIZE; ++i)
        ASSERT_EQ(st[i], 0) << "byte " << i;
    EXPECT_EQ(hostlink_present(), 0);
    EXPECT_EQ(hostlink_savestate(st, HOSTSTATE_SIZE), -1);
    EXPECT_EQ(hostlink_setprog("C:\\FOO.EXE", nullptr), -1);
}

TEST(HostLink, ChannelsThatAreNoHost) {
    std::string dir = tempdir();
    std::string log = dir + "/probe.log";
    // Unset, not a number, a standard handle, a descriptor that is not open.
    for (const char* v : {"DOSHOST=", "DOSHOST=abc", "DOSHOST=1", "DOSHOST=250"})
        EXPECT_EQ(spawn({kFixture, "probe", log}, {v}), 0) << v;
    std::string want;
    for (int i = 0; i < 4; ++i)
        want += "present=0 zeros=1 save=-1 prog=-1\n";
    EXPECT_EQ(readfile(log), want);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(HostLink, ReferenceHostKeepsStateRunsTheProgramAndHandsOver) {
    std::string dir = tempdir();
    std::string log = dir + "/shell.log";
    std::string menu = dir + "/menu.sh";
    {
        std::ofstream(menu) << "#!/bin/sh\necho \"menu $1\" >> \"$2\"\nexit 7\n";
    }
    chmod(menu.c_str(), 0755);
    std::string drives = "C=" + dir + ";F=" + std::string(BUILD_DIR) + "/fixtures";
    int code = spawn({std::string(BUILD_DIR) + "/vhost", kFixture, "shell", log},
                     {"DOSDRIVES=" + drives, "DOSMENU=" + menu + " \"hand over\" " + log,
                      "DOSSTATE=", "DOSHOST=", "XDG_CONFIG_HOME=" + dir + "/config"});
    // The menu program's exit code is vhost's; the shell's home folder is the user's
    // own, made on first use.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(readfile(log),
              "run1 present=1 hosted=1 flags=2 home=C:\\CONFIG\\VANTOR\n"
              "run2 present=1 hosted=1 marker=SECOND last=90\n"
              "menu hand over\n");
    // The overlaid run's program ran between the two, with its arguments.
    EXPECT_EQ(readfile(log + ".args"), "[x]\n[y z]\n");
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
