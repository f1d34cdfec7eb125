// vantor: the shell's entry. Whatever follows the program's name is ignored.
#include "machine/console/console.h"
#include "shell/shell.h"

int main() {
    mach_start(MACH_OWNER);
    shellstart();
    shellloop();
}
