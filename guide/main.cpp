// kelda: the resident guide to DOS commands.
#include "guide/install.h"
#include "machine/console/console.h"

int main(int argc, char** argv) {
    mach_exit(kelda_main(argc, argv));
}
