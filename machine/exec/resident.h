// Resident programs of a machine session: terminate and stay resident (31h, 27h) with
// the program's keyboard handler (vector 09h) in force for every program of the session.
//
// The session's first program owns the terminal; a resident handler it installs itself
// runs in its process. A program started in the session that stays resident is kept
// alive as a process of its own (the resident process), linked to the console owner by
// a local socket: the owner offers it each key with the screen the user sees and takes
// back the screen it leaves; while its handler holds a key (a pop-up), the owner passes
// it the keys typed and shows each screen it sends.
#pragma once
#include <string>
#include <vector>

// 31h: keep `paragraphs` of the program's block and stay resident with return code
// `code`; the handler on vector 09h (a kbd_hook) is offered every key of the session.
// In the session's first program the call returns 0 and the program goes on (to start
// the session's command processor, say); elsewhere it ends the program and never
// returns.
int dos_keepresident(unsigned paragraphs, int code);

// For the console owner's load and execute: the socket resident processes connect to
// (-1 while there is none), taking in the ones that have, and what a child needs in
// its environment to find the owner.
int resident_listenfd();
void resident_accept();
std::vector<std::string> resident_childenv();
