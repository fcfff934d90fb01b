// The carry bits that cross a boundary between the words of a row, one bit per step: a strip
// of a row is swept apart from the strips below it from the carries into its lowest word, and
// keeps its carries out of its highest for the strip above. One bit per step and boundary.
#pragma once

#include "base/outcome.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace lcs {

// The carries through one boundary: bit t - base of `bits` for step t (base a multiple of 64);
// none where `bits` is null.
struct CarryBits {
    Word* bits = nullptr;
    std::size_t base = 0;
};

// The carry bits of a strip's sweep, read and written a word of steps at a time: the strip
// below writes and the one above reads the same lines, which an access at every step would
// pass between their processors. Each word of `out` that the sweep moves through is written
// once, whole, when the sweep leaves it.
class CarryWords {
  public:
    CarryWords(CarryBits in, CarryBits out) : in_(in), out_(out) {}
    CarryWords(const CarryWords&) = delete;
    CarryWords& operator=(const CarryWords&) = delete;
    CarryWords(CarryWords&&) = delete;
    CarryWords& operator=(CarryWords&&) = delete;
    ~CarryWords() { Store(); }

    // Makes the word of step t's carries the current one.
    void MoveTo(std::size_t t) {
        if (const std::size_t word = t / kWordBits; word != at_) {
            Store();
            at_ = word;
            in_bits_ = in_.bits != nullptr ? in_.bits[word - in_.base / kWordBits] : 0;
            out_bits_ = 0;
        }
    }
    [[nodiscard]] Carry In(std::size_t t) const {
        return static_cast<Carry>((in_bits_ >> (t % kWordBits)) & 1U);
    }
    void Out(std::size_t t, Carry carry) {
        out_bits_ |= static_cast<Word>(carry) << (t % kWordBits); // a carry is 0 or 1
    }

  private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    void Store() const {
        if (out_.bits != nullptr && at_ != kNone) {
            out_.bits[at_ - out_.base / kWordBits] = out_bits_;
        }
    }

    CarryBits in_;
    CarryBits out_;
    std::size_t at_ = kNone;
    Word in_bits_ = 0;
    Word out_bits_ = 0;
};

// The carries of a pass over the rows of a block into the words kFineWords apart, from word
// `kept_from` up (where the walk is expected): bit t - base of boundary k is the carry into
// word k * kFineWords of step t (base, a multiple of 64, at or below the pass's first step).
// Each boundary's bits are written by the pass over the strip that holds its word; only those
// of the steps and strips the pass swept are set. A block recomputed from such a word sweeps a
// seventh of the words it would from the bottom of its strip (25 a row against 173 at 10^6
// bytes), for a pass in pieces that takes about 1.7 times as long.
constexpr std::size_t kFineWords = 32;

class FineCarries {
  public:
    // Room for passes of up to `steps` steps over rows of `words` words: every boundary.
    Outcome Reserve(std::size_t steps, std::size_t words);
    // Room for passes of up to `steps` steps over `strip_words` words of a row at a time: the
    // boundaries of those words only, wherever they lie.
    Outcome ReserveWindow(std::size_t steps, std::size_t strip_words);
    // Starts the passes over a block from step `first`, to keep the carries into the
    // boundaries from the one at or below word `from` up (the first boundary, kFineWords, at
    // the least), so that a block can start at or below `from`, of the words from `floor` up
    // (those of a window).
    void Start(std::size_t first, std::size_t from, std::size_t floor = 0) {
        base_ = first / kWordBits * kWordBits;
        kept_from_ = std::max(kFineWords, from / kFineWords * kFineWords);
        window_ = std::max(kFineWords, RoundUp(std::max(kept_from_, floor)));
    }
    [[nodiscard]] std::size_t base() const { return base_; }
    // The lowest boundary kept, a multiple of kFineWords.
    [[nodiscard]] std::size_t kept_from() const { return kept_from_; }
    // The bits of the boundary at word `word`, a positive multiple of kFineWords within room.
    [[nodiscard]] Word* Bits(std::size_t word) const {
        return bits_.get() + (word - window_) / kFineWords * bit_words_;
    }
    [[nodiscard]] CarryBits Into(std::size_t word) const { return {Bits(word), base_}; }
    // Takes on the passes of `window`, over the same steps, and the bits of its boundaries.
    void Adopt(const FineCarries& window);

  private:
    static std::size_t RoundUp(std::size_t word) {
        return (word + kFineWords - 1) / kFineWords * kFineWords;
    }

    std::size_t bit_words_ = 0;
    std::size_t boundaries_ = 0; // room for so many
    std::size_t base_ = 0;
    std::size_t kept_from_ = 0;
    std::size_t window_ = kFineWords; // the boundary stored first
    std::unique_ptr<Word[]> bits_;    // NOLINT(modernize-avoid-c-arrays): left uncleared
};

} // namespace lcs
