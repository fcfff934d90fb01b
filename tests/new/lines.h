// Lines for the tests of `new`: random ones over an alphabet, and a line with random edits.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace test_lines {

inline std::string RandomLine(std::mt19937& random, std::size_t length, std::string_view alphabet) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string line(length, '\0');
    for (char& c : line) {
        c = alphabet[pick(random)];
    }
    return line;
}

// The line with `edits` random substitutions, insertions and deletions, a third of each.
inline std::string Edited(std::mt19937& random, std::string line, std::size_t edits,
                          std::string_view alphabet) {
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    for (std::size_t k = 0; k < edits; ++k) {
        std::uniform_int_distribution<std::size_t> at(0, line.size());
        const auto place = static_cast<std::ptrdiff_t>(at(random));
        if (k % 3 == 1 || line.empty()) {
            line.insert(line.begin() + place, alphabet[letter(random)]);
        } else if (place == static_cast<std::ptrdiff_t>(line.size())) {
            continue;
        } else if (k % 3 == 0) {
            line[static_cast<std::size_t>(place)] = alphabet[letter(random)];
        } else {
            line.erase(line.begin() + place);
        }
    }
    return line;
}

} // namespace test_lines
