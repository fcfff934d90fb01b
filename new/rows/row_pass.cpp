// The loop of the row pass: one group of steps at a time, its words found from the band, its
// masks and carries gathered, one sweep of the kernel, then its rows kept.

#include "rows/row_pass.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <span>

namespace lcs {

namespace {

// The steps of one group and the words it sweeps.
struct Group {
    std::size_t t = 0;     // its first step
    std::size_t steps = 0; // 1 .. steps_at_once
    std::size_t low = 0;   // words low .. high-1
    std::size_t high = 0;
    bool carries_below = false; // the band reaches below the pass's lowest word
};

// The words the steps sweep, from numbers held in registers: the band's first and last bit of
// step u are u + first_offset and u + last_offset, within the row's bits 0 .. top_bit.
struct Columns {
    using Signed = BandGeometry::Signed;
    Signed first_offset;
    Signed last_offset;
    Signed top_bit;
    std::size_t low;
    std::size_t end;

    explicit Columns(const RowPass& pass)
        : first_offset(Signed(pass.band->m) - Signed(pass.band->n) - pass.band->kmax),
          last_offset(Signed(pass.band->m) - Signed(pass.band->n) - pass.band->kmin),
          top_bit(Signed(pass.band->m) - 1), low(pass.low), end(pass.end) {}

    [[nodiscard]] std::size_t Word(Signed bit) const {
        return std::size_t(std::clamp<Signed>(bit, 0, top_bit)) / kWordBits;
    }
    // The group from step t, `steps` steps at most.
    [[nodiscard]] Group At(std::size_t t, std::size_t steps) const {
        const std::size_t first_word = Word(Signed(t) + first_offset);
        return {t, steps, std::max(first_word, low),
                std::min(Word(Signed(t + steps - 1) + last_offset) + 1, end), first_word < low};
    }
};

// Copies row r of an in-place pass to its kept row, or, comparing, says whether the kept row
// is the same (and replaces it where it is not).
bool KeepRow(const RowPass& pass, std::size_t r) {
    const KeptRows& kept = pass.kept;
    const std::size_t base = std::max(pass.band->FirstWord(r), kept.floor);
    const std::size_t low = std::max(base, pass.low);
    const std::size_t high = std::min(base + kept.stride, pass.end);
    if (low >= high) {
        return false;
    }
    Word* const to = kept.rows + (r - kept.first_row) / kept.every * kept.stride + (low - base);
    const Word* const from = pass.row.At(low);
    if (kept.compare && std::equal(from, from + (high - low), to)) {
        return true;
    }
    std::copy(from, from + (high - low), to);
    return false;
}

// The block's first row, from the pass's row.
void StartBlock(const RowPass& pass) {
    const BlockRows& block = pass.block;
    const std::size_t low = std::max(pass.band->FirstWord(pass.first), pass.low);
    const std::size_t high = std::min(pass.end, low + block.stride);
    if (block.bases != nullptr) {
        block.bases[0] = low;
        block.tops[0] = high;
    }
    std::copy(pass.row.At(low), pass.row.At(high), block.Row(0) + (low - block.Base(0)));
}

// One group in place, in pieces between the boundaries of `fine` that it keeps (below them,
// in one piece): the carries out of each piece are those into the boundary above it, and are
// kept. The first steps of a word of bits, or of the pass, write it; the others add to it.
void SweepKeepingFineCarries(const RowPass& pass, const Group& group,
                             std::span<const Word* const> masks, Carries& carries) {
    FineCarries& fine = *pass.fine;
    std::array<const Word*, kFusedSteps> piece_masks{};
    const std::span<const Word*> moved = std::span(piece_masks).first(masks.size());
    for (std::size_t piece = group.low; piece < group.high;) {
        const std::size_t next =
            std::min(group.high, piece < fine.kept_from() ? fine.kept_from()
                                                          : (piece / kFineWords + 1) * kFineWords);
        for (std::size_t s = 0; s < masks.size(); ++s) {
            moved[s] = masks[s] + (piece - group.low);
        }
        Word* const at = pass.row.At(piece);
        pass.kernel->sweep_keeping_last(at, at, 0, moved, next - piece, carries);
        if (next < group.high) {
            Word bits = 0;
            for (std::size_t s = 0; s < masks.size(); ++s) {
                bits |= static_cast<Word>(carries[s]) << ((group.t + s) % kWordBits);
            }
            Word& kept = fine.Bits(next)[(group.t - fine.base()) / kWordBits];
            kept = group.t % kWordBits == 0 || group.t == pass.first ? bits : kept | bits;
        }
        piece = next;
    }
}

// One group into the block's rows.
void SweepIntoBlock(const RowPass& pass, const Group& group, std::span<const Word* const> masks,
                    Carries& carries) {
    const BlockRows& block = pass.block;
    const std::size_t words = group.high - group.low;
    const std::size_t k = group.t - block.first_row; // the row swept from
    Word* const to = block.Row(k + 1);
    if (block.bases != nullptr) {
        for (std::size_t s = 0; s < group.steps; ++s) {
            block.bases[k + 1 + s] = group.low;
            block.tops[k + 1 + s] = group.high;
        }
    }
    pass.kernel->sweep_keeping_each(block.Row(k) + (group.low - block.Base(k)),
                                    to + (group.low - block.Base(k + 1)), block.stride, masks,
                                    words, carries);
    if (block.bases != nullptr) {
        // The rows hold the words the group swept; above them a row is all ones, which the
        // group's last row, the next group's start, holds up to the stride.
        Word* const last = to + (group.steps - 1) * block.stride;
        std::fill(last + words, last + block.stride, ~Word{0});
    }
}

// Where a pass's rows go, chosen once for a call.
enum class RowsGo { held, in_place, in_pieces, into_block };

// The masks of the steps, from numbers held in registers: step t + s reads the byte before
// S1[n-1-t] by s, and its mask from the slot of that byte.
class StepMasks {
  public:
    explicit StepMasks(const RowPass& pass)
        : last_byte_(pass.S1.data() + (pass.S1.size() - 1)), slot_(pass.slots->slot.data()),
          words_(pass.masks->bits.data()), span_(pass.masks->span),
          first_word_(pass.masks->first_word) {}

    // Those of the group's steps, from its lowest word, into `masks`.
    void Of(const Group& group, std::span<const Word*> masks) const {
        const Word* const slot_zero = words_ + (group.low - first_word_);
        const char* const byte = last_byte_ - group.t;
        for (std::size_t s = 0; s < group.steps; ++s) {
            masks[s] = slot_zero + slot_[static_cast<unsigned char>(*(byte - s))] * span_;
        }
    }

  private:
    const char* last_byte_;
    const std::size_t* slot_;
    const Word* words_;
    std::size_t span_;
    std::size_t first_word_;
};

// A group's carries: with kCarries, read from and written to the pass's carry bits a word at a
// time; without, none in and those out dropped.
template <bool kCarries, std::size_t kMostSteps> class GroupCarries {
  public:
    explicit GroupCarries(const RowPass& pass) : words_(pass.carries_in, pass.carries_out) {}

    // The steps a group from step t may take: within one word of carry bits.
    [[nodiscard]] std::size_t Steps(std::size_t t, std::size_t steps) {
        if constexpr (kCarries) {
            words_.MoveTo(t);
            return std::min(steps, kWordBits - t % kWordBits);
        }
        return steps;
    }
    // The carries into the group's steps, before it is swept.
    void Load(const Group& group) {
        for (std::size_t s = 0; kCarries && s < group.steps; ++s) {
            carries_[s] = group.carries_below ? words_.In(group.t + s) : Carry{0};
        }
    }
    // The carries out of them, after.
    void Store(const Group& group) {
        for (std::size_t s = 0; kCarries && s < group.steps; ++s) {
            words_.Out(group.t + s, carries_[s]);
        }
        if constexpr (!kCarries && kMostSteps == kFusedSteps) {
            carries_ = {}; // a fused sweep wrote its carries out, which no group takes in
        }
    }
    // For a held sweep: each step's carry, or none at all.
    [[nodiscard]] std::span<Carry> Held(const Group& group) {
        return std::span(carries_).first(kCarries ? group.steps : 0);
    }
    // For the fused sweeps.
    [[nodiscard]] Carries& Fused() {
        static_assert(kMostSteps == kFusedSteps);
        return carries_;
    }

  private:
    CarryWords words_;
    std::array<Carry, kMostSteps> carries_{};
};

// One group's sweep, its rows going as kGo says.
template <RowsGo kGo, class Carried>
void SweepOne(const RowPass& pass, const Group& group, std::span<const Word* const> masks,
              Carried& carries) {
    if constexpr (kGo == RowsGo::held) {
        pass.kernel->sweep_held(pass.row.At(group.low), group.high - group.low, masks,
                                carries.Held(group));
    } else if constexpr (kGo == RowsGo::in_place) {
        Word* const at = pass.row.At(group.low);
        pass.kernel->sweep_keeping_last(at, at, 0, masks, group.high - group.low, carries.Fused());
    } else if constexpr (kGo == RowsGo::in_pieces) {
        SweepKeepingFineCarries(pass, group, masks, carries.Fused());
    } else {
        SweepIntoBlock(pass, group, masks, carries.Fused());
    }
}

// The loop over the groups of steps from .. to-1, for rows that go so, with or without carries.
template <RowsGo kGo, bool kCarries>
PassStop SweepGroups(const RowPass& pass, std::size_t from, std::size_t to) {
    constexpr std::size_t kMostSteps = kGo == RowsGo::held ? kWordBits : kFusedSteps;
    const Columns columns(pass);
    const StepMasks step_masks(pass);
    GroupCarries<kCarries, kMostSteps> carries(pass);
    const std::size_t steps_at_once = std::min(pass.steps_at_once, kMostSteps);
    std::array<const Word*, kMostSteps> masks; // NOLINT(cppcoreguidelines-pro-type-member-init)
    // The next row that may be kept: a group of steps ends there.
    const bool keeps_rows = kGo != RowsGo::into_block && pass.kept.rows != nullptr;
    const std::size_t every = keeps_rows ? pass.kept.every : to;
    std::size_t kept_row = keeps_rows ? (from / every + 1) * every : to;
    for (std::size_t t = from; t < to;) {
        const Group group =
            columns.At(t, carries.Steps(t, std::min({steps_at_once, to - t, kept_row - t})));
        if (group.low < group.high) {
            const std::span<const Word*> group_masks = std::span(masks).first(group.steps);
            step_masks.Of(group, group_masks);
            carries.Load(group);
            SweepOne<kGo>(pass, group, group_masks, carries);
            carries.Store(group);
        }
        t += group.steps;
        if (keeps_rows && t == kept_row) {
            kept_row += every;
            if (pass.kept.Holds(t) && KeepRow(pass, t)) {
                return {t, true};
            }
        }
    }
    return {to, false};
}

template <RowsGo kGo>
PassStop SweepGroupsWith(const RowPass& pass, std::size_t from, std::size_t to) {
    const bool carries = pass.carries_in.bits != nullptr || pass.carries_out.bits != nullptr ||
                         kGo == RowsGo::in_pieces;
    return carries ? SweepGroups<kGo, true>(pass, from, to)
                   : SweepGroups<kGo, false>(pass, from, to);
}

} // namespace

PassStop RunRowPass(const RowPass& pass, std::size_t from, std::size_t to) {
    assert(pass.fine == nullptr || pass.steps_at_once <= kFusedSteps);
    assert(pass.block.rows == nullptr || pass.steps_at_once <= kFusedSteps);
    if (pass.block.rows != nullptr) {
        if (from == pass.first) {
            StartBlock(pass);
        }
        return SweepGroupsWith<RowsGo::into_block>(pass, from, to);
    }
    if (from == pass.first && pass.kept.Holds(from) && KeepRow(pass, from)) {
        return {from, true};
    }
    if (pass.fine != nullptr) {
        return SweepGroupsWith<RowsGo::in_pieces>(pass, from, to);
    }
    return pass.steps_at_once > kFusedSteps ? SweepGroupsWith<RowsGo::held>(pass, from, to)
                                            : SweepGroupsWith<RowsGo::in_place>(pass, from, to);
}

} // namespace lcs
