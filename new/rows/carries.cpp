// Room for the fine carries, and taking on those of a window.

#include "rows/carries.h"

#include "base/guarded.h"

#include <algorithm>

namespace lcs {

Outcome FineCarries::Reserve(std::size_t steps, std::size_t words) {
    bit_words_ = WordsFor(steps) + 1;
    boundaries_ = (words - 1) / kFineWords; // words >= 1
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        bits_ = std::make_unique_for_overwrite<Word[]>(boundaries_ * bit_words_);
    });
}

Outcome FineCarries::ReserveWindow(std::size_t steps, std::size_t strip_words) {
    // The boundaries inside strip_words words, wherever they start.
    return Reserve(steps, strip_words + kFineWords);
}

void FineCarries::Adopt(const FineCarries& window) {
    base_ = window.base_;
    kept_from_ = window.kept_from_;
    window_ = std::max(kFineWords, kept_from_);
    const std::size_t first = std::max(window.window_, window_);
    const std::size_t end = std::min(window.window_ + window.boundaries_ * kFineWords,
                                     window_ + boundaries_ * kFineWords);
    for (std::size_t word = first; word < end; word += kFineWords) {
        std::copy_n(window.Bits(word), bit_words_, Bits(word));
    }
}

} // namespace lcs
