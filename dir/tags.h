// Tags on the entry table, the wild-card matcher used to tag by pattern, and the two
// ways names become a list for an operation: the tagged names, and typed names with
// DOS wild cards expanded. Name lists are arrays of zalloc'ed strings ended by a null
// pointer; the caller frees the strings.
#pragma once
#include <cstdint>

// op: 'T' toggle entry index, 'S' set all, 'C' clear all, 'I' invert all, 'P' invert
// the entries matching pattern (at most 12 characters).
void tagop(int op, int index, const char* pattern);
void tagtoggle(int index);
int anytagged();
// The tagged names in listing order; names must hold capacity + 1 pointers.
// -> 0 (array untouched) when more than capacity are tagged, else 1.
int tagnames(int* count, char** names, int capacity);
// The indexes of at most capacity tagged entries, in listing order. -> how many.
int tagorder(int16_t* index, int capacity);

int wcmatch(const char* pattern, const char* name);   // 1 match, 0 not
int wcpart(const char* pattern, const char* name);

void argfirst(int argc, const char* const* argv);                 // argv[0] is skipped
int argnext(char* name, int dirsok);                  // name >= FULLPATHLEN bytes
// -> 1 names sorted and null-ended; 0 when they do not fit (*count names were made,
// without a terminator), a critical error was abandoned or a search failed.
int arglist(int argc, const char* const* argv, int* count, char** names, int capacity, int dirsok);
void pathjoin(char* out, const char* path, const char* name);
