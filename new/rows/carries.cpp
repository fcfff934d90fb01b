// Room for the fine carries.

#include "rows/carries.h"

#include "base/guarded.h"

namespace lcs {

Outcome FineCarries::Reserve(std::size_t steps, std::size_t words) {
    bit_words_ = WordsFor(steps) + 1;
    const std::size_t boundaries = (words - 1) / kFineWords; // words >= 1
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        bits_ = std::make_unique_for_overwrite<Word[]>(boundaries * bit_words_);
    });
}

} // namespace lcs
