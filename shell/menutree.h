// The shell's menu tree and the dispatch of menu commands: the eight menus of the bar,
// the handlers of the commands that belong to the shell itself, which items are enabled
// (worked out from the shared state), the marks of the options, and the zoom keys of the
// directory window.
#pragma once
#include "toolkit/menu.h"

enum { PATTERNLEN = 12 };   // a wild-card pattern: 8 + 1 + 3 characters

// The bar: Command, Directory, File, Info, Options, Programs, Tag, Volume/Disk, then null.
extern MENUITEM* menutree[];

void menucmd(const char* cmd);        // carry out a two-letter menu command ("" nothing)
void menubar();                       // install (again) the menu bar, as menusync
// Bring the bar up to the shared state: the Tag items while the directory window is
// shown, the Programs items but during a search, File Copy, Delete, Move, Rename and
// View but while an operation dialog is open, and the Programs menu built last.
void menusync();
void setorder(int order);             // Options Date/Name/Size/Type ('D', 'N', 'S', 'T')
void setbrief(int flag);              // Options Brief (1) / Full (0)
void setresident(int flag, int announce);  // Options Resident (1) / Overlaid (0)
// Ask for a wild-card pattern under the explanation line; result holds PATTERNLEN + 1
// bytes. 1 when a pattern was entered.
int askpattern(char* result, const char* line);
void runcurrent();                    // Run... and F5
void runset(const char* name, int usecurrent);  // run a program of the Program Setup Table
void progitem();                      // a Programs item, or File Edit...
const char* viewfile();               // File View...: the viewer's command, or null
void attrmenu();                      // File Attrib...
void zoomin(int* redispatch, int* key);  // keypad + in the directory window
void zoomout();                       // keypad - in the directory window
