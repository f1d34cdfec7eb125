// DIR: the volume and directory heading, the listing (or /W's names five a line, /P
// pausing each screenful), the count of entries and the free space.
#pragma once
#include <string>

void cmd_dir(const std::string& tail);
