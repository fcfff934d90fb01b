// Entry of the program `declsize`: no arguments, exit status 0 or 255.
#include "declsize.h"

int main() {
    return declsize::RunProgram();
}
