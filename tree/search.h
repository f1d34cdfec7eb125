// The file search: walk every directory of the current drive for those holding files
// that match a pattern, then list the matching files one directory at a time, with a
// small information window below the listing; PgDn goes on, Esc ends the search.
#pragma once

int searchstart(const char* pattern);   // 0 when the walk was cancelled or failed, else 1
int searchnext();                       // 0 when there was none left (the search ended)
void searchend();
// Walk one directory (relative to the current one, or "\") and, depth first, all below.
int searchdir(const char* name, const char* pattern);
void searchshow(int op, int n);         // the information window: 'I', 'D' with n, 'E'
int searchcount();                      // directories found by the last walk
const char* searchresult(int i);        // the i-th of them ("\A\B")
