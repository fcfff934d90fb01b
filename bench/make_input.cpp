// Writes benchmark inputs to standard output.
//   make_input lcs-random N ALPHABET SEED   two random lines of N bytes over ALPHABET, CR LF
//   make_input lcs-same N                   two equal lines of N copies of 'a', CR LF
//   make_input lcs-twins N SEED             two equal random lines of N bytes over ACGT
//   make_input lcs-affix N                  a^(N/2) b^N against bba b^(N-3): a long common
//                                           suffix after a short difference
//   make_input lcs-sparse N SEED            line 1: N bytes, 'z' but for one random ACGT
//                                           letter in 300; line 2: N random ACGT letters
//   make_input lcs-edited N K ALPHABET SEED a random line of N bytes over ALPHABET, then the
//                                           same line with K random edits (substitutions,
//                                           insertions and deletions, a third of each)
//   make_input lcs-words N K SEED           a text of N bytes of random words, then the same
//                                           text with K stretches of 1-20 bytes each replaced
//                                           by a random word
#include <algorithm>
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

// K edits at random places of `line`, a third of each kind, in turn.
std::string Edited(std::mt19937_64& random, std::string line, std::size_t edits,
                   std::string_view alphabet) {
    for (std::size_t k = 0; k < edits; ++k) {
        const std::size_t at = random() % (line.size() + 1);
        const char letter = alphabet[random() % alphabet.size()];
        if (k % 3 == 1) {
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), letter);
        } else if (at < line.size() && k % 3 == 0) {
            line[at] = letter;
        } else if (at < line.size()) {
            line.erase(line.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return line;
}

// A random word of 1-12 lower-case letters, capitalised now and then, with its punctuation.
std::string Word(std::mt19937_64& random) {
    std::string word(1 + random() % 12, ' ');
    for (char& c : word) {
        c = static_cast<char>('a' + random() % 26);
    }
    if (random() % 8 == 0) {
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    }
    constexpr std::string_view kPunctuation = ",.;:!?-'()0123456789";
    if (random() % 6 == 0) {
        word += kPunctuation[random() % kPunctuation.size()];
    }
    return word + ' ';
}

std::string Words(std::mt19937_64& random, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += Word(random);
    }
    text.resize(length);
    return text;
}

// K stretches of 1-20 bytes at random places of `text`, each replaced by a random word.
std::string Replaced(std::mt19937_64& random, std::string text, std::size_t replacements) {
    for (std::size_t k = 0; k < replacements; ++k) {
        const std::size_t at = random() % text.size();
        const std::size_t length = std::min<std::size_t>(1 + random() % 20, text.size() - at);
        text.replace(at, length, Word(random));
    }
    return text;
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
    if (kind == "lcs-edited" && argc == 6) {
        std::mt19937_64 random(std::strtoull(argv[5], nullptr, 10));
        const std::string line = Random(random, std::strtoull(argv[2], nullptr, 10), argv[4]);
        Line(line);
        Line(Edited(random, line, std::strtoull(argv[3], nullptr, 10), argv[4]));
        return 0;
    }
    if (kind == "lcs-words" && argc == 5) {
        std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
        const std::string text = Words(random, std::strtoull(argv[2], nullptr, 10));
        Line(text);
        Line(Replaced(random, text, std::strtoull(argv[3], nullptr, 10)));
        return 0;
    }
    std::fputs("usage: make_input lcs-random N ALPHABET SEED | lcs-same N | lcs-twins N SEED |"
               " lcs-affix N | lcs-sparse N SEED | lcs-edited N K ALPHABET SEED |"
               " lcs-words N K SEED\n",
               stderr);
    return 2;
}
