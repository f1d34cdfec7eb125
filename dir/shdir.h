// The directory window: the entry table shown as a framed listing of 16 rows with the
// entries running down columns that scroll sideways, a pointer on the current entry,
// and an information line with the total, the count, the order and the details.
#pragma once

void SCdirinit(const char* pattern);   // open or re-read on a pattern (<= 12 characters)
void SCdirterm();                      // close the listing (it must be open)
void SCdirkey(int key);                // one key for the listing
void SCdirtag(int op, const char* pattern);
void SCdirrefresh();                   // re-read, keeping the pointer on the same name
const char* SCdirname();               // the current "name.ext", or ""
void SCdirfind(const char* name);
void SCdirskip();                      // forward to the first file
void SCdirmove(int index);
void getpos(int index, int* row, int* col);
void SCdirclose();                     // free the frame and the information area
int SCdircursor();                     // the current entry, -1 when none

// Set by the tree window: closes it, without re-opening the listing, when the listing
// is opened while the tree is shown.
extern void (*dirtreeclose)();
