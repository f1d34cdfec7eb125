// The tagged-file operation dialog: the modeless dialog at the foot of the directory
// window that builds the list of names (the tagged files, the current entry, or typed
// names and patterns) and the destination, and runs one of the engine's operations
// (fileops/fileengine.h) over it.
#pragma once
#include "fileops/fileengine.h"

// Run the dialog's operation over its source list, with the "To" text as destination
// (todir: the "To" text names a directory). 1 when every name succeeded.
int filerun(int todir);

// The dialog.
void fileop(int code);      // 'C' Copy, 'D' Delete, 'M' Move, 'R' Rename, 'A' Attrib
void attrop(int choice);    // 0 READ-ONLY, 1 WRITABLE, 2 BACKED-UP, 3 NOT-BACKED-UP
// One run of the dialog: 0 when it closed, or a key for the main loop to handle while
// the dialog stays open.
int fileshow();
int srcval();               // build the source list from the source field: 1 or 0
int fileclose();            // 1 if the dialog was open
void filefree();            // free the source list

// For tests: a field's text as if typed (0 source, 1 "To"), and the source list.
void filesettext(int field, const char* text);
char* const* filelist(int* count);
// Source name i of either kind of list (the tagged entries or the typed names).
const char* filesource(int i);
