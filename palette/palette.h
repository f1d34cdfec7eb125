// Colour palettes: the choice at start-up, PALETTES.CFG, palette.tmp and the colour
// editor, over the usages and the current palette of screen/colors.h.
#pragma once
#include "screen/colors.h"

void Pinit(int ask);   // Pload, Pchoose(ask), set curpalette, hintattr, brightattr
void Pload();          // read PALETTES.CFG if it can be found
void Psave();          // write PALETTES.CFG where it was found, else where it can be made
void Phome(const char* dir);  // the user's own folder (DOS path), looked in first; "" none
// Where PALETTES.CFG is: the home folder, then the current directory, then each PATH
// directory. 1 found, with its path in path (>= FULLPATHLEN bytes); 0 none, with path
// where a new one is tried first; -1 after a critical error.
int Pfind(char* path);
void Pchoose(int ask); // set palnum
void Pedit(int title); // the colour editor on the current palette
void Pdump();          // write palette.tmp
