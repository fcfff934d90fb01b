// Where the walk finds the next place of a byte in S2: the first j > after with S2[j] == c.
//
// The walk's `after` only grows, so for each byte the place last found stays the answer until
// `after` passes it; only then is S2 searched again, from after + 1 (a few bytes compared in
// line, then memchr). The searches for one byte cover disjoint stretches of S2, so all the
// lookups of one walk cost O(m) for each byte it asks for, and no table is built: the memory
// is one word per byte value.
#pragma once

#include "base/byte_counts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace lcs {

class NextPlaces {
  public:
    explicit NextPlaces(std::string_view S2) : S2_(S2) { found_.fill(kUnknown); }

    // The first j > after (any j where `after` is npos), no further than `last`, with
    // S2[j] == c; npos if there is none. `after` must not decrease from one call to the next.
    std::size_t After(char c, std::size_t after, std::size_t last) {
        const std::size_t from = after == std::string_view::npos ? 0 : after + 1;
        if (from > last) {
            return std::string_view::npos;
        }
        std::size_t& found = found_[static_cast<unsigned char>(c)];
        if (found == kUnknown || found < from) {
            found = Search(c, from);
        }
        return found <= last ? found : std::string_view::npos;
    }

  private:
    // Before the first search for the byte. (After a search that finds none, S2.size().)
    static constexpr std::size_t kUnknown = std::string_view::npos;
    // Most places are near, where a call of memchr would cost more than the comparisons.
    static constexpr std::size_t kInLine = 8;

    // The first j >= from with S2[j] == c, or S2.size().
    [[nodiscard]] std::size_t Search(char c, std::size_t from) const {
        const std::size_t near = std::min(S2_.size(), from + kInLine);
        for (std::size_t j = from; j < near; ++j) {
            if (S2_[j] == c) {
                return j;
            }
        }
        if (near == S2_.size()) {
            return near;
        }
        const void* at = std::memchr(S2_.data() + near, c, S2_.size() - near);
        return at == nullptr ? S2_.size()
                             : static_cast<std::size_t>(static_cast<const char*>(at) - S2_.data());
    }

    std::string_view S2_;
    std::array<std::size_t, kAlphabet> found_{};
};

} // namespace lcs
