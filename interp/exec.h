// Running what the command interpreter does not carry out itself: the run-mode
// decision, locating the program along PATH, COMMAND.COM for built-ins and batch
// files, the load-and-execute and the report of how the program ended; the hand-over
// to the menu program and the shell's side of the host link.
#pragma once
#include <cstdint>

#include "machine/exec/exec.h"
#include "state/shellstate.h"

enum {
    RUN_OVERLAID = 0,   // the shell leaves memory to its host, which runs the program
    RUN_RESIDENT = 1,   // the shell stays in memory while the program runs
    DOSTAILMAX = 128,   // characters of a DOS command tail (129 bytes with the CR)
    FCBSIZE = 37,       // bytes of a file control block
};

// The DOS command tail: a count byte, the characters and a carriage return.
#pragma pack(push, 1)
struct DOSTAIL {
    uint8_t count;
    char text[DOSTAILMAX + 1];
};
#pragma pack(pop)
static_assert(sizeof(DOSTAIL) == 130, "count byte and 129 bytes");

// The rest of docmd: name (upper case, at most 69 characters; the buffer is 70 bytes and
// receives the full path found) and tail (up to 130 characters; rewritten for
// COMMAND.COM); builtin is 1 when the line goes to COMMAND.COM as a DOS built-in.
void runexternal(char* name, char* tail, int builtin);

// Rewrite name and tail so that COMMAND.COM runs the line ("/C NAME tail"): 1, or 0
// after "Can't locate COMMAND.COM" (or "Command too long" when the rewritten tail would
// not fit its buffer).
int viacomspec(char* name, char* tail);

// Locate the program (name buffer of 70 bytes) and start it in the run mode.
void runprog(char* name, char* tail, int mode);

// 1 if a program file for name was found (name then holds its path); *batch is 1 for a
// batch file. After a critical error the search ends (critflag tells).
int findprog(char* name, int* batch);

// The next line run starts a program of the Program Setup Table (a Programs item, Run or
// F5 on a document): a plain name is looked for along PATH only, never in the current
// folder (a folder of downloaded files may hold a program of that name); a name with a
// folder is looked for there. The typing line keeps DOS's rule, the current folder first.
// runexternal takes the setting back; set it just before the line runs.
void setupsearch(int on);

// 1 if path (a buffer of 70 bytes; ".COM", ".EXE" or ".BAT" may be appended) names an
// existing program file; *batch is 1 for a batch file.
int tryprog(char* path, int* batch);

// Build the command tail, file control blocks, environment block and parameter block,
// and start the program.
void execprog(const char* path, const char* tail, int mode);

// The shell's Ctrl-Break handler: removed (0) while another program runs, put back (1)
// afterwards. The shell registers its own at start-up; none, the default, does nothing.
void setbreakhook(void (*fn)(int on));

// The start itself, resident (load and execute, the shell's handlers out of force
// meanwhile) or overlaid (the host gets the state and the program; the shell ends).
void doexec(const char* path, EXECPARM* pb, int mode);

// Show how the last program ended: code is the 4Dh word (termination type in the high
// byte, return code in the low byte); quiet suppresses the Stay-Resident warning.
void termreport(unsigned code, int quiet);

// The hand-over to the menu program (key F9).
void torvhand();

// The host link (interrupt 15h, AH = F4h).
// Function 0: the host's copy of the state record (never null: without a host a record
// of zeros); 1 when a host answered, else 0.
int hostgetstate(SHELLSTATE** state);
// Function 1: give the host the shell's state record. 0, or -1 without a host.
int hostsavestate(const SHELLSTATE* state);
// Function 2: the host runs this program after the shell has ended. 0, or -1.
int hostsetprog(const char* path, const EXECPARM* pb);

// For tests: the parameter block of the last start, and the bytes the kept environment
// block can hold.
const EXECPARM* lastexec();
unsigned envblockcap();
