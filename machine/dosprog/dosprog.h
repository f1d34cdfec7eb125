// Real DOS programs on the machine: the loader (.COM and MZ .EXE, the program segment
// prefix, the environment, the two file control blocks, the job file table), DOS's
// interrupts 20h-2Fh over the kernel, the run of the x86 core in slices, faults and
// Ctrl+Break.
//
// A DOS program runs in the process that starts it, on the core made ready ahead of
// time (dosprog_ready, while the program waits for a key): its handles are the
// kernel's, its memory the session's arena, its screen the console's video memory.
#pragma once
#include <cstdint>

// The host file is a DOS program by its content: an MZ header, or a .COM (by its DOS
// name) that is no host executable (neither an ELF file nor a script with an exec bit).
int dosprog_isdos(const char* dospath, const char* hostpath);

// Load and run the DOS program at dospath (hostpath its host file) until it ends.
// env: the environment block ("NAME=value\0"... "\0"), null for the running program's;
// tail: count byte, characters, CR (null: empty); fcb1, fcb2: 37-byte blocks or null.
// 0 and the program's end word in *code (as 4Dh gives it: how it ended in the high
// byte, its return code in the low byte), or a DOS error and nothing ran (2, 3, 5, 8
// not enough memory, 11 a damaged .EXE or a .COM over 65,280 bytes).
int dosprog_exec(const char* dospath, const char* hostpath, const char* env,
                 const uint8_t* tail, const uint8_t* fcb1, const uint8_t* fcb2, unsigned* code);

// A DOS program's EXEC of a host program: the machine's load and execute hands it over
// (set by load and execute; without it a host program cannot be started from a DOS
// program: error 11). Returns 0 and the end word, or a DOS error.
using dosprog_hostexec = int (*)(const char* dospath, const char* env, const uint8_t* tail,
                                 unsigned* code);
void dosprog_sethostexec(dosprog_hostexec fn);

// A host program of the session has run: it (or the DOS programs it ran) may have
// changed the shared arena, so what the core translated before is dropped at the next
// DOS program's start (dropping it at every start costs 10 ms).
void dosprog_arenatouched();

// Make the core ready for the next program (its library started, the memory mapped),
// so that a program typed starts at once. Cheap when it is ready.
void dosprog_ready();

// For tests and benchmarks: the number of slices the last program ran in.
unsigned long dosprog_slices();

// For fuzzing: a program (with every program it started) that has run this many
// milliseconds is ended as Ctrl+Break ends it; 0, the default, for no limit.
void dosprog_setlimit(unsigned ms);
