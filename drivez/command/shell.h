// The command processor's state and the road of a command line: pipes and
// redirections, built-in commands, batch files and programs.
#pragma once
#include <string>
#include <vector>

#include "drivez/command/lineedit.h"

struct Shell {
    std::vector<std::string> env;  // NAME=value, in order
    bool echo = true;
    bool exiting = false;          // EXIT was given
    bool in_for = false;           // FOR cannot be nested
    LineTemplate tmpl{};           // the template of the line editor
    int retcode = 0;               // the return code of the last program
    bool cleared = false;          // CLS ran: the next prompt goes on the top line
};
Shell& shell();

// The environment (names compared without regard to case).
const char* env_get(const std::string& name);
// Set (value non-empty) or remove (empty) a variable; false when the environment is
// full ("Out of environment space" has been shown).
bool env_set(const std::string& name, const std::string& value);

// Carry out a command line: split at "|" into a pipeline (DOS runs the pieces one
// after the other through temporary files), each piece with its redirections.
// A batch file named on the line is started: its lines run from run_batches.
void run_line(const std::string& line);

// Carry out one command (no pipe or redirection left in it).
void run_command(const std::string& cmd);

// Run the lines of the batch files started, until fewer than `depth` remain active.
void run_batches(size_t depth);

// Write the prompt (PROMPT, or "$n$g") to standard output.
void show_prompt();
