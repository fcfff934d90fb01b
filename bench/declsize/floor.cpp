// The floor for any scanner of Input.TXT: read the file in 128 KB chunks, as declsize does,
// and count its semicolons 32 bytes at a time (by std::count where there is no AVX2). With
// the argument "bytes" it counts them one byte at a time through std::getc instead: the plain
// loop that no scanner may be slower than. Prints the count.
#include "declsize.h"
#include "input_file.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// The semicolons of one chunk, 32 bytes at a time where the processor has AVX2.
#if defined(__x86_64__)
__attribute__((target("avx2"))) long long CountInChunkAvx2(const unsigned char* chunk,
                                                           std::size_t size) {
    const __m256i semicolon = _mm256_set1_epi8(';');
    long long count = 0;
    for (std::size_t at = 0; at < size; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + at));
        const auto bits =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, semicolon)));
        count += std::popcount(bits);
    }
    return count;
}
#endif

long long CountInChunk(const unsigned char* chunk, std::size_t size) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return CountInChunkAvx2(chunk, size);
    }
#endif
    return std::count(chunk, chunk + size, ';');
}

long long CountChunks(std::FILE* in) {
    constexpr std::size_t kChunk = declsize::kInputBufferSize;
    constexpr std::size_t kLane = 32; // the last lane of a chunk is padded with zero bytes
    static std::array<unsigned char, kChunk + kLane> buffer;
    std::setvbuf(in, nullptr, _IONBF, 0);
    long long count = 0;
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, kChunk, in)) > 0;) {
        std::memset(buffer.data() + got, 0, kLane);
        count += CountInChunk(buffer.data(), got);
    }
    return count;
}

long long CountBytes(std::FILE* in) {
    long long count = 0;
    for (int c = 0; (c = std::getc(in)) != EOF;) {
        count += c == ';' ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const batch::InputFile in = batch::OpenInput();
    if (!in) {
        std::fputs("cannot open Input.TXT\n", stderr);
        return 1;
    }
    const bool bytes = argc > 1 && std::strcmp(argv[1], "bytes") == 0;
    std::printf("%lld\n", bytes ? CountBytes(in.get()) : CountChunks(in.get()));
    return 0;
}
