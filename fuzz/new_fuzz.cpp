// Fuzz target for the common-subsequence finder, fed arbitrary bytes as the content of
// "Input.TXT". It checks that the two lines do not depend on the pieces the file is read in;
// that the key is a common subsequence of both lines; that its length is the one a plain
// quadratic table gives (on lines small enough for the table); that every block size, thread
// count, strip size, memory budget and number of levels of checkpoints, whole rows and every
// band of diagonals, and every variant of the word kernel that the processor runs give the same
// key; and, on lines short enough for them, that the key is the string of the quadratic and of
// the exhaustive reference searches.
#include "app/program.h"
#include "kernel/kernel.h"
#include "new_reference.h"
#include "search/find_key.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

struct Lines {
    std::string S1;
    std::string S2;
    bool operator==(const Lines&) const = default;
};

// The lines as the program reads them, the file arriving `piece` bytes at a time.
Lines Split(std::string_view file, std::size_t piece) {
    Lines lines;
    lcs::LineSplitter splitter;
    for (std::size_t at = 0; at < file.size(); at += piece) {
        if (!splitter.Feed(file.substr(at, piece), lines.S1, lines.S2)) {
            break;
        }
    }
    return lines;
}

bool IsSubsequence(std::string_view key, std::string_view line) {
    std::size_t at = 0;
    for (const char c : line) {
        if (at < key.size() && key[at] == c) {
            ++at;
        }
    }
    return at == key.size();
}

// Length of a longest common subsequence, two rows of the textbook table.
std::size_t LcsLength(std::string_view S1, std::string_view S2) {
    std::vector<std::size_t> above(S2.size() + 1, 0);
    std::vector<std::size_t> row(S2.size() + 1, 0);
    for (const char c : S1) {
        for (std::size_t j = 0; j < S2.size(); ++j) {
            row[j + 1] = c == S2[j] ? above[j] + 1 : std::max(above[j + 1], row[j]);
        }
        std::swap(above, row);
    }
    return above[S2.size()];
}

std::size_t Matches(std::string_view S1, std::string_view S2) {
    std::size_t count = 0;
    for (const char c : S1) {
        count += static_cast<std::size_t>(std::count(S2.begin(), S2.end(), c));
    }
    return count;
}

std::string Key(const Lines& lines, const lcs::SearchOptions& options) {
    std::string key;
    Require(lcs::FindKey(lines.S1, lines.S2, key, options) == lcs::Outcome::ok,
            "the search succeeds");
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const Lines lines = Split(file, file.size() + 1);
    Require(Split(file, 1) == lines, "byte-by-byte reading gives the same lines");
    Require(Split(file, 7) == lines, "reading in pieces of 7 gives the same lines");

    const std::string key = Key(lines, {});
    Require(IsSubsequence(key, lines.S1), "the key is a subsequence of line 1");
    Require(IsSubsequence(key, lines.S2), "the key is a subsequence of line 2");

    const std::size_t n = lines.S1.size();
    const std::size_t m = lines.S2.size();
    if (n * m <= (std::size_t{1} << 18)) {
        Require(key.size() == LcsLength(lines.S1, lines.S2), "the key is a longest one");
    }
    for (const std::size_t block_rows :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}, n + 1}) {
        Require(Key(lines, {.block_rows = block_rows}) == key,
                "every block size gives the same key");
        Require(Key(lines, {.block_rows = block_rows, .levels = 3}) == key,
                "every block size under three levels of checkpoints gives the same key");
    }
    for (const unsigned threads : {1U, 2U, 3U}) {
        for (const std::size_t strip_words : {std::size_t{1}, std::size_t{2}}) {
            Require(Key(lines, {.block_rows = 3, .threads = threads, .strip_words = strip_words}) ==
                        key,
                    "every thread count and strip size gives the same key");
        }
    }
    // Whole rows only, and bands that start too narrow and widen, on one thread and on three.
    using Band = lcs::SearchOptions::Band;
    Require(Key(lines, {.band = Band::never}) == key, "whole rows give the same key");
    // The deepest plan, with the fewest carries and no helpers, that the least budget leads to;
    // and six levels over blocks of two rows and strips of a word, whose windows widen often.
    Require(Key(lines, {.band = Band::never, .memory = 1}) == key,
            "the least plan gives the same key");
    Require(
        Key(lines,
            {.block_rows = 2, .levels = 6, .threads = 3, .strip_words = 1, .band = Band::never}) ==
            key,
        "six levels of windows give the same key");
    for (const std::size_t first_band : {std::size_t{1}, std::size_t{3}}) {
        Require(Key(lines, {.band = Band::always, .first_band = first_band}) == key,
                "every first band gives the same key");
        Require(
            Key(lines,
                {.threads = 3, .strip_words = 1, .band = Band::always, .first_band = first_band}) ==
                key,
            "a band shared by threads gives the same key");
    }
    // Each variant over rows cut into strips of a vector and a word, and over a band that
    // widens.
    for (const lcs::KernelVariant& variant : lcs::KernelVariants()) {
        if (variant.runs_here()) {
            lcs::ForceKernel(&variant);
            Require(Key(lines, {.block_rows = 3, .strip_words = 9, .band = Band::never}) == key,
                    "every kernel variant gives the same key over whole rows");
            Require(Key(lines, {.band = Band::always, .first_band = 1}) == key,
                    "every kernel variant gives the same key over bands");
        }
    }
    lcs::ForceKernel(nullptr);
    if (n * m <= 1024) {
        Require(key == reference::QuadraticKey(lines.S1, lines.S2),
                "the key is the quadratic reference's");
    }
    if (n <= 10 && m <= 10 && Matches(lines.S1, lines.S2) <= 40) {
        Require(key == reference::ExhaustiveKey(lines.S1, lines.S2),
                "the key is the exhaustive reference's");
    }
    return 0;
}
