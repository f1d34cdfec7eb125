// Programs and batch files: finding them in the current directory and along PATH,
// and starting them through the machine's load and execute.
#pragma once
#include <string>

// Find the program a command name stands for: the name as given (with .COM, .EXE
// and .BAT tried in that order when it has no extension), then, for a plain name,
// each directory of PATH. Another extension is never run. True with the full DOS
// path of the file.
bool find_program(const std::string& name, std::string* path, bool* batch);

// Run a command that is not built in: `raw` is the name as typed (for %0), `tail` the
// rest of the line. A batch file runs to its end here when `here` is set (inside a
// pipe or with redirection), else it is started (replacing a running one) and its
// lines come from run_batches.
void run_external(const std::string& name, const std::string& raw, const std::string& tail,
                  bool here);

// CALL: a batch file runs and the calling one goes on after it; a program just runs.
void run_called(const std::string& line);
