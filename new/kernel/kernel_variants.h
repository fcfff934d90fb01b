// The kernel's variants for vector instruction sets, each compiled in a file of its own
// (kernel_avx512.cpp, kernel_avx2.cpp) and listed by KernelVariants() in kernel.cpp.
#pragma once

#include "kernel/kernel.h"

#ifdef NEW_KERNEL_X86_64
namespace lcs {

KernelVariant Avx512Kernel();
KernelVariant Avx512ManyBytesKernel();
KernelVariant Avx2Kernel();

} // namespace lcs
#endif
