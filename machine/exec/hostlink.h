// The host link (software interrupt 15h, AH = F4h): the services of an outside program
// that started the shell and can keep its state and run a program for it while the
// shell is out of memory.
//
// The machine finds its host through an inherited channel: the DOSHOST setting names
// the file descriptor of a stream socket whose other end the host holds. Without the
// setting, or when nothing answers on it, there is no host: get state answers so and
// gives a record of zeros, so the host's fields of the shell's state read as zero.
// The channel is never handed on to the programs the machine starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/exec/exec.h"

enum { HOSTSTATE_SIZE = 848 };  // the shell's state record, kept by the host between runs

// The exit codes with which the shell hands over to its host.
enum {
    HOSTLINK_EXITRUN = 151,   // after set program: run it, then start the shell again
    HOSTLINK_EXITMENU = 152,  // the hand-over to the menu program
};

// The host's own fields of the state record (little-endian words, offsets in bytes).
enum {
    HOSTSTATE_HOSTFLAGS = 2,      // bit value 2: the menu program is installed
    HOSTSTATE_OVERLAIDFREE = 8,   // K free for a program run while the shell is out
    HOSTSTATE_HOMEDIR = 12,       // 74 bytes: DOS directory of the shell's files
    HOSTSTATE_HOMEDIRLEN = 74,
    HOSTSTATE_HOSTED = 86,        // non-zero: a host is present
    HOSTFLAG_MENU = 2,
};

// Function 0 (get state): *state is the address of the host's copy of the record
// (HOSTSTATE_SIZE bytes, valid until the next call). Returns 1 when a host answered,
// 0 when there is none (*state then points to a record of zeros).
int hostlink_getstate(uint8_t** state);

// Function 1 (save state): the host keeps the record for the shell's next start.
// size is CX (HOSTSTATE_SIZE; a shorter record is padded with zeros). 0, or -1
// without a host.
int hostlink_savestate(const uint8_t* state, unsigned size);

// Function 2 (set program): the host runs the program (DOS path, parameter block as
// for load and execute) after the shell has ended. The program is resolved now, in
// the shell's drive, directory and environment; a path that names no program (the
// menu program's "torvmenu") is handed over as it is. 0, or -1 without a host.
int hostlink_setprog(const char* path, const EXECPARM* pb);

// Is there a host? (Function 0 without the record.)
int hostlink_present();

// ---------------------------------------------------------------------------
// The host's side of the channel (the reference host, tests).
enum { HOSTFN_GETSTATE = 0, HOSTFN_SAVESTATE = 1, HOSTFN_SETPROG = 2 };

struct HostRequest {
    int fn = -1;
    std::vector<uint8_t> state;  // save state: the record
    std::string dospath;         // set program: the DOS path as the shell gave it
    ExecLaunch prog;             // set program: resolved (hostpath empty when it names nothing)
};

// Read one request; 0, or -1 when the channel has ended or carries nonsense.
int hostlink_recv(int fd, HostRequest* rq);
// Answer it: status 0 (done) or -1, with data (get state: the record).
int hostlink_reply(int fd, int status, const uint8_t* data, size_t n);
