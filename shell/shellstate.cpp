/*
 * Gives the shell's shared state record its single definition.
 */
#include "shell/shellstate.h"

// Static storage: every field, magic included, is zero before any code runs.
SHELLSTATE shellstate;
