// The band's blocks: recomputed from the checkpoints, ahead of the walk by the helpers where
// they pay, and read by the walk's tests.

#include "search/band_blocks.h"

#include "base/guarded.h"
#include "rows/row_window.h"

#include <algorithm>
#include <cstring>

namespace lcs {

namespace {

// A helper of the walk leaves it a block whose bytes, and so many before them, occur once in
// the other line within the band.
constexpr std::size_t kRunLead = 64;
// With at most this many helpers the walk recomputes the blocks ahead while it waits for one
// of theirs; with more, the block it waits for is mostly done sooner than one it would take.
// Lines of 10^6 bytes with 1,000 edits: on two processors the walk took 11 ms against 16, the
// whole run 0.86 of the time (words text 0.89); on three 0.97 (0.96); on four 1.00; on 15, with
// 14 helpers, 1.04 (paired runs).
constexpr unsigned kMostHelpersHelped = 2;

} // namespace

BandBlocks::BandBlocks(std::string_view S1, std::string_view S2, const ByteSlots& slots,
                       const KernelVariant& kernel, BandCheckpoints& checkpoints,
                       const BandGeometry& band, unsigned helpers)
    : S1_(S1), S2_(S2), places_(S2), slots_(slots), kernel_(kernel), band_(band),
      checkpoints_(checkpoints), every_(checkpoints.every), blocks_((S1.size() - 1) / every_ + 1),
      helpers_(helpers), ring_(std::size_t{helpers} + 1) {}

Outcome BandBlocks::Reserve() {
    if (const Outcome made = requests_.Reserve(ring_ + 1, Outcome::no_memory_block_rows);
        made != Outcome::ok) {
        return made;
    }
    return Guarded(Outcome::no_memory_block_rows, [&] {
        const std::size_t slots = requests_.Slots();
        // Every row a block holds is written before it is read.
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        rows_ = std::make_unique_for_overwrite<Word[]>(slots * every_ * band_.stride);
        bounds_.resize(2 * slots * every_);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            Block& block = requests_[slot];
            block.rows = rows_.get() + slot * every_ * band_.stride;
            block.bases = bounds_.data() + 2 * slot * every_;
            block.tops = block.bases + every_;
        }
        masks_ = std::vector<MatchMasks>(std::size_t{helpers_} + 1);
        for (MatchMasks& masks : masks_) {
            masks.bits.reserve(slots_.count *
                               (band_.sweep_words + checkpoints_.mask_rows / kWordBits + 2));
        }
        taken_.resize(blocks_);
        ordinal_.resize(blocks_);
    });
}

bool BandBlocks::RunLikelyThrough(std::size_t k) const {
    // The block's bytes of S1, and kRunLead bytes before them, occur in S2 once within the
    // band's diagonals, found by the kRunLead bytes at their start. Paired on 15 processors,
    // the words text of 10^6 bytes: the walk took 11-13 ms against 17-19 (it read 391 of 998
    // blocks), the whole search 0.90 of the time; lines with 1,000 edits, whose blocks mostly
    // hold one, 0.98.
    using Signed = BandGeometry::Signed;
    const std::size_t n = S1_.size();
    const std::size_t m = S2_.size();
    const std::size_t t0 = BlockFirstRow(k);
    const std::size_t last = n - 1 - t0; // the block's rows test the bytes S1[first..last]
    const std::size_t first = n - std::min(n, t0 + every_);
    const std::size_t from = first - std::min(first, kRunLead);
    const std::size_t bytes = last + 1 - from;
    if (bytes < 2 * kRunLead) {
        return false;
    }
    const std::string_view lead = S1_.substr(from, kRunLead);
    const auto low =
        static_cast<std::size_t>(std::clamp<Signed>(Signed(from) + band_.kmin, 0, Signed(m)));
    const auto high =
        static_cast<std::size_t>(std::clamp<Signed>(Signed(last) + band_.kmax + 1, 0, Signed(m)));
    if (high < low + bytes) {
        return false;
    }
    const std::string_view window = S2_.substr(low, high - low);
    const std::size_t at = window.find(lead);
    return at != std::string_view::npos && window.find(lead, at + 1) == std::string_view::npos &&
           window.substr(at, bytes) == S1_.substr(from, bytes);
}

void BandBlocks::DecideWhatHelpersLeave(Workers* workers) {
    // Decided before the walk by all the threads: decided by each helper as it takes the next
    // block, the decisions ran one after another. Without helpers the walk recomputes every
    // block in one slot.
    if (workers != nullptr && helpers_ > 0) {
        auto decide = [&](std::size_t k) { ordinal_[k] = RunLikelyThrough(k) ? kNone : 0; };
        workers->Run(blocks_, decide);
    } else {
        std::fill(ordinal_.begin(), ordinal_.end(), 0);
    }
    std::size_t count = 0;
    for (std::size_t k = 0; k < blocks_; ++k) {
        if (ordinal_[k] != kNone) {
            taken_[count] = k;
            ordinal_[k] = count++;
        }
    }
    taken_.resize(count);
}

void BandBlocks::Recompute(Block& block, MatchMasks& masks) const {
    // Rows t0 .. t0 + every - 1 (those below n) from the checkpoint of t0, kept by the pass over
    // its band, which holds the walk's band's words of every step.
    const std::size_t n = S1_.size();
    const BandGeometry& kept = *checkpoints_.band;
    const std::size_t t0 = BlockFirstRow(block.number);
    const std::size_t end = std::min(n, t0 + every_);
    RowPass pass;
    pass.S1 = S1_;
    pass.slots = &slots_;
    pass.masks = &masks;
    pass.kernel = &kernel_;
    pass.band = &band_;
    pass.end = band_.words;
    pass.first = t0;
    pass.row = {checkpoints_.rows.data() + t0 / every_ * kept.stride, kept.FirstWord(t0)};
    pass.block = {block.rows, band_.stride, t0, 0, block.bases, block.tops};
    const std::size_t mask_rows = checkpoints_.mask_rows;
    for (std::size_t u0 = t0;;) {
        const std::size_t u1 = std::min(end - 1, (u0 / mask_rows + 1) * mask_rows);
        if (u0 < u1) {
            // The masks' room was reserved: building them allocates nothing, and cannot fail.
            masks.Build(kernel_, S2_, slots_, band_.FirstWord(u0), band_.LastWord(u1 - 1) + 1);
        }
        RunRowPass(pass, u0, u1);
        if (u1 >= end - 1) {
            return;
        }
        u0 = u1;
    }
}

void BandBlocks::PostAhead(std::size_t ordinal) {
    // The blocks ahead go to the ring's slots other than the one of `ordinal` - 1, which the
    // walk may be reading.
    const std::size_t end = std::min(taken_.size(), ordinal + ring_ - 1);
    for (posted_ = std::max(posted_, ordinal); posted_ < end; ++posted_) {
        const std::size_t slot = posted_ % ring_;
        static_cast<void>(requests_.Close(slot));
        requests_[slot].number = taken_[posted_];
        requests_.Post(slot, static_cast<std::uint32_t>(taken_.size() - posted_), 1);
    }
}

void BandBlocks::FetchBlock(std::size_t k) {
    const std::size_t ordinal = ordinal_[k];
    if (ordinal == kNone) {
        // A block left to the walk goes to the slot that no helper writes.
        PostAhead(static_cast<std::size_t>(std::lower_bound(taken_.begin(), taken_.end(), k) -
                                           taken_.begin()));
        Block& block = requests_[ring_];
        block.number = k;
        Recompute(block, masks_[0]);
        block_ = &block;
        return;
    }
    // The helpers are given the blocks after it first, so that they work while the walk waits
    // for this one or recomputes it.
    PostAhead(ordinal + 1);
    const std::size_t slot = ordinal % ring_;
    const std::size_t done =
        helpers_ <= kMostHelpersHelped
            ? requests_.CloseHelping(slot,
                                     [this](std::size_t ahead, std::size_t /*task*/) {
                                         Recompute(requests_[ahead], masks_[0]);
                                     })
            : requests_.Close(slot);
    Block& block = requests_[slot];
    if (done == 0 || block.number != k) {
        block.number = k;
        Recompute(block, masks_[0]);
    }
    block_ = &block;
}

bool BandBlocks::GainsAtMostOnce(std::size_t i, std::size_t j, std::size_t after) {
    // Whether row t = n-1-i gains at most once over the bits m-1-j .. m-2-after.
    const std::size_t n = S1_.size();
    const std::size_t m = S2_.size();
    const std::size_t t = n - 1 - i;
    // The walk goes down the rows: a block is left only for one below it.
    if (t < block_first_) {
        block_first_ = t / every_ * every_;
        FetchBlock((n - 1) / every_ - t / every_);
    }
    const std::size_t r = t - block_first_;
    const std::size_t base = block_->bases[r];
    const std::size_t low = m - 1 - j;
    // Above the words the row holds, it is all ones.
    const std::size_t high =
        std::min(after == std::string_view::npos ? m : m - 1 - after, block_->tops[r] * kWordBits);
    return low >= high || CountWindow(block_->rows + r * band_.stride, base, low, high) ==
                              Window::at_most_one_clear;
}

} // namespace lcs
