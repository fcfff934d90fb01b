#!/usr/bin/env bash
# Writes one block of about 1 MB of C-like text with CR LF line ends to standard output, the
# same every time (fixed seed): declarations of every kind the counter knows, structures,
# strings with escaped quotes, comments, functions, and words that begin with a keyword.
set -euo pipefail
awk -v seed=20240601 'BEGIN {
    srand(seed); bytes = 0; n = 0
    while (bytes < 1048576) {
        n++; k = int(rand() * 14); a = int(rand() * 64) + 1; b = int(rand() * 16) + 1
        if (k == 0)       line = sprintf("/* module %d: helper routines for the int and char tables */", n)
        else if (k == 1)  line = sprintf("typedef struct node_%d { int key; char name[%d]; struct node_%d *next; } node_%d;", n, a, n, n)
        else if (k == 2)  line = sprintf("static unsigned long counter_%d = 0, limit_%d = %d;", n, n, a * 1000)
        else if (k == 3)  line = sprintf("int table_%d[%d], index_%d, *cursor_%d;", n, a, n, n)
        else if (k == 4)  line = sprintf("double values_%d[%d][%d];  long double precise_%d;", n, a, b, n)
        else if (k == 5)  line = sprintf("short flags_%d, mask_%d; signed char delta_%d[%d];", n, n, n, b)
        else if (k == 6)  line = sprintf("char *message_%d = \"value of \\\"int\\\" is %%d; see %d\\n\";", n, a)
        else if (k == 7)  line = sprintf("int function_%d(int a, int b)\r\n{\r\n    int result = a * b + %d;", n, a)
        else if (k == 8)  line = sprintf("    if (result > limit_%d) { printf(\"overflow in %%s at %%d\\n\", name, %d); }", n, a)
        else if (k == 9)  line = sprintf("    for (integer = 0; integer < %d; integer++) longitude += doubled(x_%d);", a, n)
        else if (k == 10) line = sprintf("    return result + characters_%d - shortcut(%d);\r\n}", n, b)
        else if (k == 11) line = sprintf("enum colour_%d { RED_%d, GREEN_%d, BLUE_%d } paint_%d;", n, n, n, n, n)
        else if (k == 12) line = sprintf("union value_%d { long l; double d; char bytes[%d]; } cell_%d;", n, b, n)
        else              line = sprintf("extern float weights_%d[%d]; unsigned int hits_%d, misses_%d;", n, a, n, n)
        printf "%s\r\n", line
        bytes += length(line) + 2
    }
}'
