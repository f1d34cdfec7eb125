// Entry fields, character validation by field type, and the prompt dialog.
#pragma once

// Field types (the letter is the type).
enum {
    FT_ANY = 'C',      // any character
    FT_ALPHA = 'A',    // letters and space
    FT_ALNUMSP = 'B',  // letters, digits and space
    FT_ALNUM = 'T',    // letters and digits
    FT_INT = 'I',      // digits
    FT_MONEY = '$',    // digits and one '.'
    FT_NUM = 'N',      // digits, a leading '-', a '.' when decimals > 0
    FT_DATE = 'D',     // digits and two '/'
    FT_LOGIC = 'L',    // T F Y N in a blank field
    FT_YESNO = 'Y',    // Y N in a blank field
    FT_FNAME = 'F',    // a plain name without extension, wildcard or path
    FT_FEXT = 'E',     // as F, and \ and :
    FT_PATH = 'P',     // as E, and . (a path without wildcards)
    FT_WILDS = 'W',    // several names with wildcards, separated by spaces
    FT_PATTERN = 'S',  // one wildcard pattern without drive or directory
};

enum { ENTRYMAX = 255 };

// Edit one field of width cells at (row, col) of virtual screen vs. *text may be null on
// entry; on exit it points to a block of width + 1 bytes (zalloc/drealloc) holding the
// text padded with spaces to the width. *pos is the cursor (0..width-1). Returns the key
// that ended the editing.
int entryx(int vs, int row, int col, int* pos, int width, int decimals, int type, char** text,
           int inslock, int startkey, int leftkey, int rightkey);
// 1 if key may be typed at pos of text in a field of this type, 0 if not.
int validkey(int key, const char* text, int pos, int type, int width, int decimals, int insert);
// The prompt dialog: 1 on Enter (result holds the trimmed text), 0 on Esc (result kept).
// result must hold width + 1 bytes.
int TKprompt(const char* const* lines, const char* label, int width, int type, const char* tag,
             const char* deflt, char* result, int emptyok);
