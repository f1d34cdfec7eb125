/*
 * Defines the one shared rectangle that stands for a whole window.
 */
#include "screen/cell.h"

RECT ALLRECT = {0, 0, VKEEP, VKEEP};
