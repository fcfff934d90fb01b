// Runs the tests once for each variant of the word kernel that the processor runs, with the
// sweeps forced to it, and says which variants it did not run. With NEW_TESTS_CHOSEN_KERNEL_ONLY
// set, only once, with the variant the program would choose (the build for coverage does so:
// the kernel's own test covers every variant, and four runs of these there would take an hour).
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (std::getenv("NEW_TESTS_CHOSEN_KERNEL_ONLY") != nullptr) {
        std::printf("kernel variant %s only: the others not run\n", lcs::ChosenKernel().name);
        return RUN_ALL_TESTS();
    }
    int status = 0;
    for (const lcs::KernelVariant& variant : lcs::KernelVariants()) {
        if (!variant.runs_here()) {
            std::printf("kernel variant %s: not run, this processor lacks it\n", variant.name);
            continue;
        }
        std::printf("kernel variant %s:\n", variant.name);
        lcs::ForceKernel(&variant);
        status |= RUN_ALL_TESTS();
    }
    lcs::ForceKernel(nullptr);
    return status;
}
