// Shrinking the problem before the search, by three rules that each keep the answer exactly
// (docs/new-design.md proves them): a common first byte starts the first longest chain, a
// common last byte ends it, and a byte that occurs in only one line is in no chain. Cutting
// can make a byte occur in one line only, and dropping can line up new common ends, so the
// rules are applied in turn until they change nothing (a few rounds at most; bounded all the
// same, since any prefix of the rules is exact). Time O(n + m) a round; memory: one copy of
// each line when bytes are dropped.

#include "search/reduce_lines.h"

#include "base/guarded.h"

#include <algorithm>

namespace lcs {

namespace {

constexpr int kMaxRounds = 4;

// Cuts the common prefix and suffix off S1 and S2 into the answer's ends.
void CutCommonEnds(ReducedLines& reduced) {
    std::string_view& S1 = reduced.S1;
    std::string_view& S2 = reduced.S2;
    const auto first_difference = std::mismatch(S1.begin(), S1.end(), S2.begin(), S2.end());
    const auto prefix = static_cast<std::size_t>(first_difference.first - S1.begin());
    reduced.prefix.append(S1.substr(0, prefix));
    S1.remove_prefix(prefix);
    S2.remove_prefix(prefix);
    const auto last_difference = std::mismatch(S1.rbegin(), S1.rend(), S2.rbegin(), S2.rend());
    const auto suffix = static_cast<std::size_t>(last_difference.first - S1.rbegin());
    // A later round's suffix comes before the one already cut.
    reduced.suffix.insert(0, S1.substr(S1.size() - suffix));
    S1.remove_suffix(suffix);
    S2.remove_suffix(suffix);
}

// Keeps in `line` (whose bytes `counts` counts) only the bytes that `other` counts, the kept
// bytes going to `storage`. Returns whether anything was dropped.
bool KeepOnly(std::string_view& line, const ByteCounts& counts, const ByteCounts& other,
              std::string& storage) {
    const auto drop = [&](char c) { return other[static_cast<unsigned char>(c)] == 0; };
    bool drops = false;
    for (std::size_t c = 0; c < kAlphabet; ++c) {
        drops = drops || (counts[c] != 0 && other[c] == 0);
    }
    if (!drops) {
        return false;
    }
    std::string kept;
    kept.reserve(line.size());
    std::copy_if(line.begin(), line.end(), std::back_inserter(kept),
                 [&](char c) { return !drop(c); });
    storage = std::move(kept); // `line` may point into `storage`: replaced only now
    line = storage;
    return true;
}

} // namespace

Outcome ReduceLines(std::string_view S1, std::string_view S2, ReducedLines& reduced) {
    reduced.S1 = S1;
    reduced.S2 = S2;
    for (int round = 0; round < kMaxRounds; ++round) {
        bool dropped = false;
        Outcome outcome = Guarded(Outcome::no_memory_key, [&] { CutCommonEnds(reduced); });
        if (outcome != Outcome::ok) {
            return outcome;
        }
        ByteCounts& first = reduced.S1_counts;
        ByteCounts& second = reduced.S2_counts;
        first = CountBytes(reduced.S1);
        second = CountBytes(reduced.S2);
        outcome = Guarded(Outcome::no_memory_string1,
                          [&] { dropped = KeepOnly(reduced.S1, first, second, reduced.S1_kept); });
        if (outcome == Outcome::ok) {
            outcome = Guarded(Outcome::no_memory_string2, [&] {
                dropped = KeepOnly(reduced.S2, second, first, reduced.S2_kept) || dropped;
            });
        }
        if (outcome != Outcome::ok) {
            return outcome;
        }
        if (!dropped) {
            return Outcome::ok; // the counts are those of the lines as they are now
        }
    }
    reduced.S1_counts = CountBytes(reduced.S1);
    reduced.S2_counts = CountBytes(reduced.S2);
    return Outcome::ok;
}

} // namespace lcs
