// The machine's load and execute (interrupt 21h, function 4B00h), the return code of
// the last child (4Dh) and the stay-resident end of a program of the machine (31h).
//
// A program is a host executable. Its DOS path is mapped to the host file, the
// command tail is split into arguments at blanks (double quotes group them) and
// handed to execve directly -- no host shell ever sees a name or an argument -- and
// the DOS environment block becomes its environment. The child starts in the host
// directory of the DOS current directory.
//
// Where it runs depends on the console's mode:
// - owner (the shell owns the terminal) and headless (unit tests): in an 80 x 25
//   pseudo-terminal whose screen is emulated; the emulated screen starts as video
//   memory with its cursor, and while the program runs its screen is video memory.
//   In owner mode the keys typed go to the program unchanged (Ctrl+C included: its
//   terminal turns it into SIGINT for the program, never for the caller).
// - tty (a program of the machine on someone else's terminal, e.g. the command
//   processor): the child inherits standard input, output and error and runs as the
//   terminal's foreground job until it ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The load-and-execute parameter block. On the PC it holds the environment's segment
// and three far pointers; on the machine the pointers are plain and the environment is
// given by its address (the caller keeps it at a paragraph boundary, as DOS has it at
// offset 0 of its segment), or null for the running program's own environment.
struct EXECPARM {
    const char* env;      // "NAME=value\0" ... followed by one more NUL
    const uint8_t* tail;  // command tail: count byte, characters, carriage return; null: empty
    const uint8_t* fcb1;  // the two 37-byte file control blocks; a host program has no
    const uint8_t* fcb2;  //   use for them, so they are not read
};

// 4B00h: load and execute the program at the DOS path (with its extension) and wait
// until it ends. Returns 0 when the program ran (its end is kept for dos_getretcode),
// else the DOS error code and nothing ran:
//   2 file not found, 3 path not found, 5 access denied (a directory, no execute
//   permission), 8 not enough memory (no process or pseudo-terminal could be made),
//   10 bad environment (a block too large for the host), 11 bad format (not an
//   executable the host can start), 15 invalid drive.
int dos_exec(const char* path, const EXECPARM* pb);

// How a program ended: the high byte of the 4Dh answer.
enum {
    TERM_NORMAL = 0,    // it exited; the low byte is its exit status
    TERM_BREAK = 1,     // ended by SIGINT (Ctrl-Break); return code 0
    TERM_CRITICAL = 2,  // ended by any other signal (as a critical-error abort ends a
                        //   DOS program); the low byte is the signal's number
    TERM_RESIDENT = 3,  // a program of the machine that ended staying resident (dos_keep)
};

// 4Dh: the return code of the last program (low byte) and how it ended (high byte).
// As in DOS the word is cleared once read: a second call answers 0.
unsigned dos_getretcode();

// 31h: end this program of the machine staying resident, with the return code. Its
// parent's 4Dh then answers TERM_RESIDENT. (On the host the process ends: a program
// that means to stay around must arrange that itself before it calls this.)
[[noreturn]] void dos_keep(int code);

// ---------------------------------------------------------------------------
// For the machine's own parts (the host link, tests).

// What a start needs on the host, built from a DOS path and a parameter block.
struct ExecLaunch {
    std::string hostpath;           // the host file to execute
    std::vector<std::string> argv;  // argv[0] is the host file's name
    std::vector<std::string> envp;  // NAME=value, in the block's order
    std::string cwd;                // host directory of the DOS current directory
};

// Build the start of the program at the DOS path. `term` is the TERM the child's
// terminal needs (null: keep the block's). Returns 0 or a DOS error code as dos_exec.
int exec_prepare(const char* path, const EXECPARM* pb, const char* term, ExecLaunch* out);

// The command tail split into arguments: at blanks (spaces and tabs), with double
// quotes grouping (the quotes themselves are removed; "" is an empty argument).
// Nothing else is special: ; | & $ ( ) ' * and backslashes are plain characters.
std::vector<std::string> exec_splitargs(const char* text, size_t n);

// The DOS PATH value in host form: each element (separated by ';') mapped to its
// host directory and joined with ':'; elements that map to nothing are left out, and
// an element already in host form (starting with '/') is kept as it is.
std::string exec_hostpathvar(const char* dospath);

// Close the pseudo-terminal kept for the next program (a process that leaves the session's
// programs behind, such as a resident program's own process).
void exec_droppty();

// Headless mode, for tests: bytes to type into the next program's terminal, sent as
// soon as the program has written its first output.
void exec_testinput(const char* bytes, size_t n);

// The nearest of the PC's colours (VGA values) to an RGB colour: of all 16, or of the
// 8 that a background can take (dark_only != 0).
int exec_nearestpc(int r, int g, int b, int dark_only);

// The emulated screen of a program running in a pseudo-terminal (exec_screen.cpp).
// It starts as video memory and its cursor; what the program writes is fed to it;
// flush copies what changed into video memory and sets the cursor; answers to the
// program's terminal queries go to `reply`.
struct ExecScreen;
using exec_reply = void (*)(const char* bytes, size_t n, void* ctx);
ExecScreen* execscreen_new(exec_reply reply, void* ctx);
void execscreen_feed(ExecScreen* s, const char* bytes, size_t n);
int execscreen_flush(ExecScreen* s);  // 1 when video memory or the cursor changed
void execscreen_free(ExecScreen* s);
// Between programs: the emulator for the next one made, the last one's let go.
void execscreen_ready();
// A program that starts programs at its prompt (the shell): the first one's terminal,
// screen and x86 core are made while it waits for a key, as every later one's are.
void exec_readyahead();
// A program is about to be started (the shell has a command line to run and is to look
// for its program): what waits to start it wakes now rather than at the start.
void exec_soon();
// Take video memory and the cursor as the program's screen again (after a resident
// pop-up changed them while the program waited).
void execscreen_retake(ExecScreen* s);
// Jump scrolling (text that scrolls off unseen is not drawn) is on; tests turn it off
// to compare.
void execscreen_setjump(ExecScreen* s, int on);
size_t execscreen_skipped(const ExecScreen* s);  // bytes of text not drawn so far
