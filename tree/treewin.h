// The tree window: the machine's drives and, beside the shown one, its directory tree
// with each directory's entries and space, a pointer moved with the cursor keys, and
// keypad + to make the selected directory the current one. It lies over the right of
// the directory listing when that is shown, or over the whole work area.
#pragma once
#include "tree/tree.h"

void treeopen(int letter);     // scan if needed and show the tree of that drive
void treeredraw();             // show it again after a change (on the new drive if changed)
void treeclose();              // close the window (nothing when it is not shown)
void treekey(int key);         // one key while the window is shown
void drawsubtree(TNODE* node); // a node and everything below it
void treeselect(TNODE* node);  // move the selection
int treewinshown();            // 1 while the window is shown
int treevscreen();             // its virtual screen, -1 when none
