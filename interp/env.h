// The shell's own copy of the environment: a fixed table of variables, edited by SET,
// PATH and PROMPT and read when a program is started.
#pragma once

// A Linux session passes the shell far more variables than a DOS machine held (45 in
// an ordinary terminal session), so the table has room for a host environment; a new
// variable past its last slot is refused.
enum { ENVSLOTS = 256 };

// One variable. A slot whose name is null is free; its value may still hold an old
// string, released when the slot is used again. A slot with a name and a null value (the
// value could not be stored) reads as not set.
struct ENVSLOT {
    char* name;
    char* value;
};

// The table, in listing order: the order in which variables are shown and passed to
// programs.
extern ENVSLOT envtable[ENVSLOTS];

// Fill the table from the DOS environment of the shell's process; 0 when a variable
// could not be stored.
int envinit();

// Set or replace a variable, or remove it when value is null. Names are compared
// exactly. 1 on success, 0 when the table is full or memory runs out.
int envset(const char* name, const char* value);

// The value of a variable, or null when it is not set.
const char* envget(const char* name);

// Print every variable as NAME=value on the console, in table order.
void envlist();
