// The command interpreter: splitting a command line into a command name and a tail,
// the commands the shell carries out itself, and the name tables of DOS built-in and
// Stay-Resident commands.
#pragma once

enum {
    CMDLINEMAX = 130,   // characters of a whole command line
    CMDNAMEMAX = 69,    // characters of a command name
    CMDNAMEBUF = 70,    // the name buffer
    CMDTAILBUF = 131,   // the tail buffer
};

// Run one command line: the shell's own commands here, everything else as a program or
// through COMMAND.COM. Messages go to the console at the cursor and are then taken into
// the command screen. The caller prepares and restores the screen around it.
void docmd(const char* line);

// Split a line into the upper-case command name (name >= CMDNAMEBUF bytes; left empty
// when the name is too long, after "Command name too long") and the tail (tail >=
// CMDTAILBUF bytes): the rest of the line from the character that ended the name.
void splitcmd(const char* line, char* name, char* tail);

// 1 if name is one of the shell's own commands and was carried out, 0 otherwise.
int intcmd(const char* name, const char* tail);

int isbuiltin(const char* name);   // 1 if name is a DOS built-in command
int isstayres(const char* name);   // 1 if name is a Stay-Resident command
int hasredir(const char* tail);    // 1 if tail holds any of "><|"

// The interpreter's output on the console at the cursor, as a text-mode standard output
// writes it (each "\n" as carriage return and line feed).
void conputs(const char* text);
void conprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
