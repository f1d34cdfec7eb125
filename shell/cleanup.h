// Shutdown: restore the screen and what the shell changed, before the program ends.
// Safe to call more than once; an entry while cleanup is already running returns at once.
#pragma once

void cleanup();
