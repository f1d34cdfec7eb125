// Shutdown: restore the screen and what the shell changed. Safe to call more than once.
#pragma once

void cleanup();
