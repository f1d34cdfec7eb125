// Batch files: the running batch files with their parameters, reading their lines
// one at a time from the file (as DOS does, so a batch file that is deleted while it
// runs ends with "Batch file missing"), the % substitutions, GOTO and SHIFT.
#pragma once
#include <string>
#include <vector>

// Start a batch file. `path` is its full DOS path, `args` its parameters with the
// name as typed first (%0). A batch file started from another one replaces it unless
// `call` is set (CALL, or a batch file run inside a pipe or with redirection), in
// which case the other goes on after it.
void batch_start(const std::string& path, const std::vector<std::string>& args, bool call);

// How many batch files are active (nested through CALL).
size_t batch_depth();

// The next line of the innermost batch file, without its line end. False when the
// file has ended (the batch file is then finished and removed).
bool batch_next_line(std::string* line);

// Replace %0-%9 with the parameters, %% with %, %NAME% with the variable's value.
std::string batch_expand(const std::string& line);

// GOTO label: go on after the line ":label" (the first 8 characters compared without
// regard to case). False (and the batch file ends) after "Label not found".
bool batch_goto(const std::string& label);

void batch_shift();

// End every batch file (Ctrl-Break, or a fatal error).
void batch_end_all();

// Ctrl+C was typed (between the lines of a batch file, or at a PAUSE): "^C", then,
// while a batch file runs, "Terminate batch job (Y/N)?"; Y ends every batch file.
void batch_break();
