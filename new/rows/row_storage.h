// Rows of words and how they are held: a row that starts a cache line, rows one after the
// other, the part of a row a pass works on, and a row's words cut into strips. Holding costs
// their words and nothing more: rows that passes fill are left uncleared.
#pragma once

#include "base/guarded.h"
#include "base/outcome.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lcs {

// The words of a cache line.
constexpr std::size_t kLineWords = 64 / sizeof(Word);

// A row of `words` words, all `fill`, that starts a cache line inside `storage`, so that
// strips of whole lines that threads write at once share no line.
inline std::span<Word> LineAlignedRow(std::vector<Word>& storage, std::size_t words, Word fill) {
    storage.assign(words + kLineWords - 1, fill);
    const auto misaligned = reinterpret_cast<std::uintptr_t>(storage.data()) %
                            (kLineWords * sizeof(Word)) / sizeof(Word);
    return std::span(storage).subspan((kLineWords - misaligned) % kLineWords, words);
}

// Rows of `words` words, one after the other. The memory is not cleared first: the passes
// write what is read.
struct RowStore {
    // A buffer left uncleared has no container of its own.
    using Buffer = std::unique_ptr<Word[]>; // NOLINT(modernize-avoid-c-arrays)
    std::size_t words = 0;
    Buffer storage;

    Outcome Reserve(std::size_t rows, std::size_t row_words, Outcome on_failure) {
        words = row_words;
        return Guarded(on_failure, [&] {
            // NOLINTNEXTLINE(modernize-avoid-c-arrays)
            storage = std::make_unique_for_overwrite<Word[]>(rows * row_words);
        });
    }
    [[nodiscard]] Word* Row(std::size_t k) const { return storage.get() + k * words; }
};

// Rows held as a window of their words: words floor() .. floor() + stride() - 1 of row k at
// Row(k). The window widens downwards, keeping what the rows hold, into room that is kept for
// the next window and grows only when a window needs more of it. Widening beyond the room
// allocates, and an allocation failure throws std::bad_alloc.
class RowWindows {
  public:
    using Buffer = RowStore::Buffer;

    Outcome Reserve(std::size_t words, Outcome on_failure) {
        return Guarded(on_failure, [&] { Grow(words); });
    }
    // An empty window whose words end at `end`.
    void Clear(std::size_t end) {
        floor_ = end;
        stride_ = 0;
    }
    // Widens the window of `count` rows down to word `first_word`: the words they held move
    // with it.
    void WidenDown(std::size_t count, std::size_t first_word) {
        if (first_word >= floor_) {
            return;
        }
        const std::size_t shift = floor_ - first_word;
        const std::size_t widened = stride_ + shift;
        if (count * widened > room_) {
            Buffer old = std::move(storage_);
            Grow(count * widened);
            for (std::size_t k = 0; k < count; ++k) {
                const Word* from = old.get() + k * stride_;
                std::copy(from, from + stride_, Row(k, widened) + shift);
            }
        } else {
            // Every row moves up, so the rows are moved from the last one on: none is
            // overwritten before it has moved.
            for (std::size_t k = count; k-- > 0;) {
                const Word* from = storage_.get() + k * stride_;
                std::copy_backward(from, from + stride_, Row(k, widened) + shift + stride_);
            }
        }
        floor_ = first_word;
        stride_ = widened;
    }
    [[nodiscard]] Word* Row(std::size_t k) const { return Row(k, stride_); }
    [[nodiscard]] std::size_t floor() const { return floor_; }
    [[nodiscard]] std::size_t stride() const { return stride_; }

  private:
    void Grow(std::size_t words) {
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        storage_ = std::make_unique_for_overwrite<Word[]>(words);
        room_ = words;
    }
    [[nodiscard]] Word* Row(std::size_t k, std::size_t row_words) const {
        return storage_.get() + k * row_words;
    }

    Buffer storage_;
    std::size_t room_ = 0;
    std::size_t floor_ = 0;
    std::size_t stride_ = 0;
};

// A row held from word `base` up: word w at words[w - base].
struct RowPart {
    Word* words = nullptr;
    std::size_t base = 0;

    [[nodiscard]] Word* At(std::size_t word) const { return words + (word - base); }
};

// A row's `words` words cut into strips of `width` words (the last one may be narrower).
struct Strips {
    std::size_t words = 0;
    std::size_t width = 1;

    [[nodiscard]] std::size_t Count() const { return Covering(words); }
    [[nodiscard]] std::size_t First(std::size_t strip) const { return strip * width; }
    // The end of a strip within the first `active` words of a row.
    [[nodiscard]] std::size_t End(std::size_t strip, std::size_t active) const {
        return std::min(active, (strip + 1) * width);
    }
    // How many strips hold any of the first `active` words.
    [[nodiscard]] std::size_t Covering(std::size_t active) const {
        return (active + width - 1) / width;
    }
    // The strip that holds word `word`.
    [[nodiscard]] std::size_t Of(std::size_t word) const { return word / width; }
};

} // namespace lcs
