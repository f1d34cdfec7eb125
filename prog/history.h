// The command history: the newest command lines in a 512-byte buffer inside shellstate,
// numbered as events, with recall keys, "!" references, listing and saving to a file.
#pragma once

enum { HISTSIZE = 512 };

// The event number of the line last brought back by F3 or F4; -1 until first set.
extern int recallpos;

// Remember a line that is being run (not an empty line, nor the newest line again).
void histadd(const char* line);

// Replace the typing buffer (130 bytes) with an older (key F3) or newer (F4) line; past
// either end the buffer becomes empty and the refusal tone sounds.
void recall(char* buffer, int key);

const char* histfind(int n);              // the line of event n, or null
const char* histprefix(const char* text); // the newest line beginning with text, or null

// line (a 130-byte buffer) begins with "!": !n, !-n, !! or !text. 1 when the event was
// found and copied over the line; 0 after "Event not found." (the line is then empty).
int histsubst(char* line);

void histlist();   // every line, oldest first, as "%4d %s" on the command screen
void histsave();   // ask for a file name and write the history to it

// Format like printf into a 100-byte buffer, write it at row 24, column 0 of the command
// screen in the Background colour, then start a new line.
void dosprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
