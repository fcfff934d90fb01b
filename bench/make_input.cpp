// Writes benchmark inputs to standard output.
//   make_input lcs-random N ALPHABET SEED   two random lines of N bytes over ALPHABET, CR LF
//   make_input lcs-same N                   two equal lines of N copies of 'a', CR LF
//   make_input lcs-twins N SEED             two equal random lines of N bytes over ACGT
//   make_input lcs-affix N                  a^(N/2) b^N against bba b^(N-3): a long common
//                                           suffix after a short difference
//   make_input lcs-sparse N SEED            line 1: N bytes, 'z' but for one random ACGT
//                                           letter in 300; line 2: N random ACGT letters
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLetters = "ACGT";
constexpr std::size_t kSparseEvery = 300;

void Line(std::string line) {
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string Random(std::mt19937_64& random, std::size_t length, std::string_view alphabet) {
    std::string line(length, ' ');
    for (char& c : line) {
        c = alphabet[random() % alphabet.size()];
    }
    return line;
}

void RandomLine(std::mt19937_64& random, std::size_t length, std::string_view alphabet) {
    Line(Random(random, length, alphabet));
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    if (kind == "lcs-random" && argc == 5) {
        std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
        const auto length = std::strtoull(argv[2], nullptr, 10);
        RandomLine(random, length, argv[3]);
        RandomLine(random, length, argv[3]);
        return 0;
    }
    if (kind == "lcs-same" && argc == 3) {
        const std::string line(std::strtoull(argv[2], nullptr, 10), 'a');
        Line(line);
        Line(line);
        return 0;
    }
    if (kind == "lcs-twins" && argc == 4) {
        std::mt19937_64 random(std::strtoull(argv[3], nullptr, 10));
        const std::string line = Random(random, std::strtoull(argv[2], nullptr, 10), kLetters);
        Line(line);
        Line(line);
        return 0;
    }
    if (kind == "lcs-affix" && argc == 3) {
        const auto length = std::strtoull(argv[2], nullptr, 10);
        Line(std::string(length / 2, 'a') + std::string(length, 'b'));
        Line("bba" + std::string(length - 3, 'b'));
        return 0;
    }
    if (kind == "lcs-sparse" && argc == 4) {
        std::mt19937_64 random(std::strtoull(argv[3], nullptr, 10));
        const auto length = std::strtoull(argv[2], nullptr, 10);
        std::string first(length, 'z');
        for (std::size_t at = 0; at < length; at += kSparseEvery) {
            first[at] = kLetters[random() % kLetters.size()];
        }
        Line(first);
        RandomLine(random, length, kLetters);
        return 0;
    }
    std::fputs("usage: make_input lcs-random N ALPHABET SEED | lcs-same N | lcs-twins N SEED |"
               " lcs-affix N | lcs-sparse N SEED\n",
               stderr);
    return 2;
}
