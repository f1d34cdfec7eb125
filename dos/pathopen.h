// Opening a file found in the current directory or along PATH, and the one walk of a
// PATH list the shell's searches share.
#pragma once
#include <cstddef>
#include <cstdio>

// The next folder of a PATH list from p: runs of ';' (empty entries) are passed over.
// Sets *dir and *len to the folder's text and returns where the walk goes on, or null
// when no folder is left.
const char* pathnext(const char* p, const char** dir, size_t* len);
// dir (len characters) and name joined with a '\' between them unless dir ends in one,
// into buf: 1, or 0 when the result would be longer than room characters (buf holds
// room + 1 bytes).
int pathjoin(char* buf, size_t room, const char* dir, size_t len, const char* name);

// Open name with the stream mode (fopen's letters). A name holding ':' or '\' is opened
// as it is; a plain name is looked for in the current directory and then in each PATH
// directory: where it exists it is opened there, otherwise the first directory where
// it can be opened (created, for writing) wins. Null when nothing could be opened, or
// after a critical error.
FILE* pathopen(const char* name, const char* mode);
