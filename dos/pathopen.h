// Opening a file found in the current directory or along PATH.
#pragma once
#include <cstdio>

// Open name with the stream mode (fopen's letters). A name holding ':' or '\' is opened
// as it is; a plain name is looked for in the current directory and then in each PATH
// directory: where it exists it is opened there, otherwise the first directory where
// it can be opened (created, for writing) wins. Null when nothing could be opened, or
// after a critical error.
FILE* pathopen(const char* name, const char* mode);
