// Shutdown: restore the screen before the program ends. Quit, EXIT, the hand-over exit,
// the out-of-memory screen and syserr all come through here. A second entry while
// cleanup is still running (a fatal error raised by the cleanup itself) ends the
// program at once with "Recursive call to cleanup()" on standard error and exit code 1.
#pragma once

void cleanup();
