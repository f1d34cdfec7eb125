// The commands COMMAND.COM carries out itself.
#pragma once
#include <string>

// 1 if the upper-cased name is one of the built-in commands (the 32 of DOS 3.3 and
// CALL).
int is_builtin(const char* name);

// Carry out a built-in command with its tail (the text after the name, separator
// included). Returns false when the name is not a built-in.
bool run_builtin(const std::string& name, const std::string& tail);
