// A program's process made ahead, while the shell waits for a key: the process a
// program in the machine's pseudo-terminal starts in is made then, in a session of its
// own with the terminal as its controlling terminal and every signal at its default,
// and waits. At Enter it takes the descriptors, the folder and the umask the shell has
// at that moment, its standard handles, the signal mask cleared, and runs execve: the
// start then costs no fork of the shell's large address space, no new session and no
// reset of each signal.
//
// The process shares the shell's memory and descriptor table while it waits (it runs
// system calls only, on a stack of its own) and takes its own copies of them at the
// start, so it starts with exactly what a process forked at that moment would have. It
// ends when the shell ends (a parent-death signal, cleared before execve).
#pragma once
#include <sys/types.h>

// What the program is started with.
struct PrestartJob {
    const char* path;        // the host file to execute
    char* const* argv;
    char* const* envp;
    const char* cwd;         // null: where the shell is
    int fds[3];              // what 0, 1, 2 become after the terminal (-1: the terminal)
    int hostfd;              // a descriptor the program must not get (-1: none)
};

// Make the process for the terminal whose program end is `slave` (a descriptor that
// closes on exec), unless one waits for it already. False when none could be made
// (the start then forks as before).
bool prestart_make(int slave);
// Is a process waiting for this terminal's program end?
bool prestart_waiting(int slave);
// A start is on its way (the shell has a line to run): the waiting process wakes now and
// watches for it for a few milliseconds without sleeping, so that the start does not
// wait for it to wake; it sleeps again when none comes.
void prestart_standby(int slave);
// Start the program in the waiting process and go on at once: its pid, or -1 when no
// process was waiting or it had gone (nothing ran: start it another way). The job and
// what it points to stay as they are until the process has been reaped.
pid_t prestart_go(const PrestartJob& job);
// Has the started process taken its own descriptors? Until then the caller closes none
// of its own (the process is to start with them).
bool prestart_ownfds();
// After the started process has been reaped: 0 when it reached execve, with *err the
// errno of a failed one (0: the program ran); -1 when it ended before (killed).
int prestart_result(int* err);
// The waiting process ends (its terminal goes). In a process forked from the shell the
// waiting process is the shell's, not this one's: it is only forgotten.
void prestart_drop();
