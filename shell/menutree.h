// The shell's menu tree and the dispatch of menu commands: the eight menus of the bar,
// the handlers of the commands that belong to the shell itself, the operations other
// modules use to enable, disable and mark items, and the zoom keys of the directory
// window.
#pragma once
#include "toolkit/menu.h"

enum { PATTERNLEN = 12 };   // a wild-card pattern: 8 + 1 + 3 characters

// The bar: Command, Directory, File, Info, Options, Programs, Tag, Volume/Disk, then null.
extern MENUITEM* menutree[];

void menucmd(const char* cmd);        // carry out a two-letter menu command ("" nothing)
void menubar();                       // install (again) the menu bar
void setprogmenu(MENUITEM* menu);     // replace the Programs menu and install the bar
void tagmenu(int flag);               // enable (1) or disable (0) every Tag item
void searchmenu(int flag);            // the same for every Programs item
void fileopmenu(int flag);            // File Copy, Delete, Move, Rename and View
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
