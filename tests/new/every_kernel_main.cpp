// Runs the tests once for each variant of the word kernel that the processor runs, with the
// sweeps forced to it, and says which variants it did not run.
#include "kernel.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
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
