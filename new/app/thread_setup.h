// How the threads of the program start. Its threads (the search's workers and the one that
// draws the progress line) run a few calls deep and allocate little or nothing; the C
// library's defaults, made for any thread, would give each a stack as large as the main
// thread may grow (8 MB as a rule) and, at its first use of the heap, a heap of its own that
// reserves 64 MB of address space. Under a limit on the address space the program would then
// need more the more processors it runs on.
#pragma once

namespace lcs {

// Makes the threads started from now on take small stacks and allocate from the heap the main
// thread uses. Called before the first thread starts; where the C library offers neither
// setting, the defaults stay.
void SetUpThreads();

} // namespace lcs
