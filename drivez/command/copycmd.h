// COPY: one to one with wild cards, concatenation with "+", /A and /B.
#pragma once
#include <string>

void cmd_copy(const std::string& tail);
