/*
 * Defines the one state record that its includers share.
 */
#include "state/shellstate.h"

// Static storage, so all fields start at zero.
SHELLSTATE shellstate;
