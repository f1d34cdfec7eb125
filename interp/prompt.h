// The DOS prompt on the typing line, rendered from the PROMPT variable with the DOS "$"
// codes and $! for the number of the next history event.
#pragma once

// Draw the prompt on virtual screen vs so that it ends on the given row; returns the
// length of its last line, the column where typing starts. A prompt of several lines
// ($_) that is still on the screen (the cursor is not in column 0) is drawn over itself.
int drawprompt(int vs, int row);

// The clock that $t and $d read: DOS's time and date services unless a test puts a
// fixed clock in.
extern void (*promptgettime)(int* hours, int* minutes, int* seconds, int* hundredths);
extern void (*promptgetdate)(int* year, int* month, int* day, int* weekday);
