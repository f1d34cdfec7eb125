// The shell's two speaker tones.
#pragma once

void beep();     // the refusal tone: a key that means nothing here (about 149 Hz)
void errbeep();  // the invalid-character tone of entry fields (about 597 Hz)
