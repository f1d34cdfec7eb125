// Menu bar, pull-down menus, the hint line and the fake selection shown by help.
#pragma once
#include <cstdint>
#include "screen/cell.h"

// One entry of a menu. Item 0 of a menu is its title; a menu ends with an item whose
// text is null. A text beginning with "-" is a separator line.
struct MENUITEM {
    const char* text;         // label
    const char* description;  // hint-line text, or null
    int16_t enabled;          // 0 inactive, otherwise active
    uint8_t mark;             // ' ' for none, 10h for the current one of a set
    int16_t command;          // carried, unused by the shell's own tree (0)
};
static_assert(sizeof(MENUITEM) == 2 * sizeof(void*) + 8, "MENUITEM layout");

// Layout of one menu, built by Minstall.
struct MENUINFO {
    int16_t barcol;    // screen column of the title in the bar
    int16_t marks;     // 1 if any item has a mark other than a blank
    RECT rect;         // pull-down rectangle on the screen
    int16_t count;     // number of items, title not counted
    int16_t pulldown;  // virtual screen of the drawn pull-down, -1 when not created
};
static_assert(sizeof(MENUINFO) == 16, "MENUINFO is eight 16-bit fields");

enum { MAXMENUS = 10 };   // size of the layout table
enum { MARKCHAR = 0x10 }; // right-pointing triangle

// A menu tree: a null-terminated table of pointers to MENUITEM arrays.
using MENUTREE = MENUITEM**;

void Minstall(MENUITEM** tree);          // install (null only removes)
void Mbar();                             // redraw the bar
void drawmenu(int menu);                 // draw a pull-down into its virtual screen
char* Mchoose();                         // menu dialogue from the first menu
char* Mrun(int first, int pull);         // menu dialogue from menu `first`
// Inside the open pull-down: returns 0 when a choice is in the selection, otherwise
// the key (Left, Right or Esc) handed back to the menu dialogue. `atlast` starts on the
// last item (entered with Up).
int Mpull(int atlast);
const char* Mitemtext();                 // label of the item chosen last
void Menable(MENUITEM** tree, const char* sel, int value);
void Mreset(MENUITEM** tree, const char* sel);
void Mhint(const MENUITEM* item);        // show an item's hint (null blanks the line)
void Mfake(const char* sel);
void showfake(const char* sel);
void Munfake();

// For tests and the help system.
int Mbarvs();     // bar's virtual screen, -1 when none
int Mhintvs();    // hint line's virtual screen, -1 when none
int Mcurmenu();   // current menu index
int Mcuritem();   // current item index
const MENUINFO* Minfo(int menu);  // layout of a menu, or null
