// The directory tree model: a table of the machine's drives and, for each drive that
// has been scanned, an in-memory tree of its directories, built by walking the whole
// disk depth-first with relative directory changes. A fixed or virtual disk is read
// once per run and then kept up to date by the shell's make- and remove-directory
// commands; a floppy is read again every time its tree is shown.
#pragma once
#include <cstdint>

struct TNODE {
    TNODE* parent;       // none for the root
    TNODE* child;        // first subdirectory; children in name order
    TNODE* prev;         // previous sibling
    TNODE* next;         // next sibling
    int32_t line;        // pre-order number within the drive's tree (root 0)
    uint8_t depth;       // 0 for the root
    uint8_t endcol;      // last column of the node's text, recorded when drawn
    char name[13];       // as DOS returns it ("\" for the root)
    // A real drive holds directories of more than 65,535 entries and more than 4 GB:
    // the counts are wide enough never to wrap.
    uint32_t entries;    // entries found: files, subdirectories, "." and ".."
    uint64_t bytes;      // sum of their sizes
};
static_assert(sizeof(TNODE) == 4 * sizeof(void*) + 32, "TNODE: four links, then the fields");

// The most directories a drive's tree holds.
enum { TREEMAX = 1000000 };

struct DRIVEREC {
    TNODE* root;         // none until scanned
    char letter;         // upper case
    char kind;           // 'N', 'F', 'V', 'H' (drivetype), taken when the table is built
    // A drive holds more directories than a signed 16-bit count: the window shows a
    // band of the tree's lines at a time.
    int32_t count;       // nodes in the tree, the root included (the tree's lines)
    int16_t maxdepth;    // greatest node depth
};
static_assert(sizeof(DRIVEREC) == sizeof(void*) + 16, "DRIVEREC: the root, then 16 bytes");

// The module's state, shared with the tree window.
extern DRIVEREC* treedrives;   // one record per letter from A to the last drive
extern int treedrivecount;
extern int treeshown;          // index of the drive whose tree is shown
extern TNODE* treesel;         // the selected node, or none
extern int treeondrive;        // 1 while the cursor is on the drive lines
extern int treedriveline;      // the drive line the cursor is on
extern TNODE* treecurnode;     // the node of the DOS current directory
extern int treechanged;        // the directory was changed from the tree
extern int treeopendrive;      // the DOS current drive when the window was opened
extern int treecolour, treecurcolour, treeptrcolour;

int treeinit();                // 1, or 0 after the message or a critical error
int drivenum(int letter);      // index in the drive table ("drivenum" if outside it)
int treescan();                // the shown drive's tree exists: 1, or 0 (failed, cancelled)
// Scan the DOS current directory into the node's counts and child list, recursively.
// 1 done, 0 failed or cancelled.
int treedir(TNODE* node, TNODE** children);
TNODE* treenode(const char* name);   // a new node; none after the message
TNODE* treesort(TNODE* first);       // sort a sibling list by name; its new first node
void treenumber(DRIVEREC* d, TNODE* node, int depth);
// The node of a path from the root ("\DOCS\NEW"); none after "Can't find directory...".
TNODE* treefind(int letter, const char* path);
// The same below a node, quietly: none when a component is missing (then copied to
// missing, 13 bytes, unless null).
TNODE* treelookup(TNODE* from, const char* path, char* missing);
const char* treepath();        // the selection: "C:", "C:\", "C:\DOCS" (static buffer)
// After the shell made (add 1) or removed (add 0) one directory.
void treeupdate(const char* path, int add);
// Remove one empty directory (Directory Remove..., or a folder deleted by the file
// operations) and take it out of the tree: 1 done, 0 not (a failure is explained).
int removedir(const char* path);
void treefree();               // close the window and discard every drive's tree
// A lower ceiling on the lines of a drive's tree than TREEMAX, so that
// a test reaches the limit with a few folders; 0 puts the standard one back.
void treeceiling(int lines);
// The progress window: 'I' open, 'D' directory line, 'F' file line, 'E' close.
void treeprogress(int op, const char* text);
// During a walk: whether Esc was pressed (the keys waiting are read, others dropped). The
// keyboard is looked at on the first call after treewalkbegin and every few calls after
// (a look costs more than an entry of a folder). 1 for Esc.
void treewalkbegin();
int treecancelled();
