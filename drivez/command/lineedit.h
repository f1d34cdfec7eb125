// DOS buffered keyboard input (the line editor of function 0Ah): a line typed at the
// console with the template keys. The template is the previous line; F1 (or Right)
// copies one character of it, F2 x copies up to the character x, F3 copies the rest,
// F4 x skips up to x, F5 makes the line typed so far the new template, F6 puts a ^Z,
// Del skips one template character, Ins toggles insertion, Esc starts the line again
// and Backspace (or Left) takes back the last character.
#pragma once

enum { LINE_MAX = 127 };

struct LineTemplate {
    char text[LINE_MAX + 1];
    int len;
};

// Read one line from the keyboard into out (at most max characters, NUL-terminated),
// echoing as DOS does; `column` is the screen column where typing starts (for tabs).
// Returns the length, or -1 when Ctrl+C abandoned the line ("^C" has been shown).
// The line read becomes the template.
int line_edit(char* out, int max, int column, LineTemplate* tmpl);

// The keys, as BIOS interrupt 16h returns them (scan code in the high byte).
enum {
    KEY_F1 = 0x3B, KEY_F2 = 0x3C, KEY_F3 = 0x3D, KEY_F4 = 0x3E, KEY_F5 = 0x3F, KEY_F6 = 0x40,
    KEY_LEFT = 0x4B, KEY_RIGHT = 0x4D, KEY_INS = 0x52, KEY_DEL = 0x53,
};
