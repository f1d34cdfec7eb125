// DEL/ERASE (asking before *.*), REN/RENAME with wild cards, and TYPE.
#pragma once
#include <string>

void cmd_del(const std::string& tail);
void cmd_ren(const std::string& tail);
void cmd_type(const std::string& tail);
