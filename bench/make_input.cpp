// Writes benchmark inputs to standard output.
//   make_input lcs-random N ALPHABET SEED   two random lines of N bytes over ALPHABET, CR LF
//   make_input lcs-same N                   two equal lines of N copies of 'a', CR LF
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

void RandomLine(std::mt19937_64& random, std::size_t length, std::string_view alphabet) {
    std::string line(length, ' ');
    for (char& c : line) {
        c = alphabet[random() % alphabet.size()];
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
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
        std::printf("%s\r\n%s\r\n", line.c_str(), line.c_str());
        return 0;
    }
    std::fputs("usage: make_input lcs-random N ALPHABET SEED | lcs-same N\n", stderr);
    return 2;
}
