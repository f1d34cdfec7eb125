// Small text helpers every room of the shell shares.
#pragma once

// A character in upper case as DOS folds names: the ASCII letters, and code page 437's
// accented letters by DOS's case map (ü -> Ü, â -> A); every other byte as it is.
int upper(int c);

// Cut the blanks at the end of s in place: spaces and tabs, the characters DOS takes
// as blanks between words.
void rtrim(char* s);
