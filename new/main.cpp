// Entry of the program `new`: no arguments, exit status 0 or 255.
#include "NEW.h"

int main() {
    return lcs::RunProgram();
}
