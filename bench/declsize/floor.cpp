// The floor for any scanner of Input.TXT: read the file in 128 KB chunks, as declsize does,
// and count its semicolons 32 bytes at a time. With the argument "bytes" it counts them one
// byte at a time through std::getc instead: the plain loop that no scanner may be slower than.
// Prints the count.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

__attribute__((target("avx2"))) long long CountChunks(std::FILE* in) {
    static std::array<unsigned char, (1 << 17) + 32> buffer;
    std::setvbuf(in, nullptr, _IONBF, 0);
    const __m256i semicolon = _mm256_set1_epi8(';');
    long long count = 0;
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, 1 << 17, in)) > 0;) {
        std::memset(buffer.data() + got, 0, 32);
        for (std::size_t at = 0; at < got; at += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&buffer[at]));
            const auto bits =
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, semicolon)));
            count += std::popcount(bits);
        }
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
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen("Input.TXT", "rb"));
    if (!in) {
        std::fputs("cannot open Input.TXT\n", stderr);
        return 1;
    }
    const bool bytes = argc > 1 && std::strcmp(argv[1], "bytes") == 0;
    std::printf("%lld\n", bytes ? CountBytes(in.get()) : CountChunks(in.get()));
    return 0;
}
