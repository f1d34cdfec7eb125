// COMMAND.COM's standard input and output: DOS handles 0 and 1 (redirected by "<",
// ">", ">>" and pipes, which move files onto them), with messages on handle 2.
#pragma once
#include <cstddef>
#include <string>

#include "drivez/command/lineedit.h"

// Standard output (handle 1).
void out_write(const char* s, size_t n);
void out_puts(const char* s);
void out_line(const std::string& s);  // the text and CR LF
void out_crlf();
void out_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Messages (handle 2, the console): the text and CR LF.
void err_line(const char* s);

// Whether handle 0 / handle 1 is the console (not redirected to a file or device).
bool in_is_console();
bool out_is_console();

// Read a line from standard input: the line editor when it is the console, else the
// next line of the file (without its CR LF; a ^Z or the end gives -1 when nothing was
// read). Returns the length, or -1 at the end of input or when Ctrl+C abandoned it.
int in_line(char* buf, int max, int column, LineTemplate* tmpl);

// Wait for one key (PAUSE, "Strike a key when ready"); from a redirected input, one
// character. Returns the character, or -1 at the end of redirected input.
int in_key();

// Ask a Y/N question until the answer line starts with Y or N. Returns 1 for Y, 0
// for N (and at the end of input).
int ask_yn(const char* question);

// Redirection: point handle 0 or 1 at another handle's file (saving the old one),
// and give it back. Nested redirections stack.
struct SavedStd {
    int in = -1;
    int out = -1;
};
int redirect_handle(int target, int handle, SavedStd* saved);
void restore_std(SavedStd* saved);

// The column where console output stands now, as far as COMMAND.COM wrote it
// (for the line editor's tabs after the prompt).
int out_column();
