// The Info menu's screens on the disk, memory and hardware.
#pragma once

void SCdiskinfo(int drive);   // the Disk/Mem screen for a drive letter
void SCconfig();              // the Config screen
int memfreek();               // the largest free DOS block in K
