// The passes over whole rows, each a row pass per strip, on the wavefront or a task a strip.

#include "rows/strip_passes.h"

#include "base/guarded.h"

#include <algorithm>

namespace lcs {

// Runs one row pass per strip, each built from a copy of the shared pattern_, to take bit rows
// over S1 from step to step. Reserve has to come first, as it makes the wavefront's storage and
// the row that Forward sweeps in place. Forward then goes through the strips batch by batch and
// leaves the carries between them in the wavefront. RebuildCheckpoints and RecomputeBlock take
// their carries from there, so their strips can run as separate tasks, but only after Forward.
StripPasses::StripPasses(std::string_view S1, std::size_t m, const ByteSlots& slots,
                         const MatchMasks& masks, const KernelVariant& kernel, Strips strips,
                         Workers* workers, unsigned threads)
    : whole_rows_(BandGeometry::WholeRows(S1.size(), m)), strips_(strips), workers_(workers),
      threads_(workers != nullptr ? std::min(threads, workers->count()) : 1U),
      wavefront_(StripWavefront::Order::furthest_behind, kBatchRows) {
    pattern_.S1 = S1;
    pattern_.slots = &slots;
    pattern_.masks = &masks;
    pattern_.kernel = &kernel;
    // This points into the object itself, so a copy of the object would still refer to the
    // whole_rows_ of its source.
    pattern_.band = &whole_rows_;
}

Outcome StripPasses::Reserve() {
    // Rounded up: 2 * kBatchRows + 1 steps make 3 batches, the last of a single step.
    const std::size_t batches = (pattern_.S1.size() + kBatchRows - 1) / kBatchRows;
    if (const Outcome made = wavefront_.Reserve(strips_.Count(),
                                                [batches](std::size_t) {
                                                    return StripWavefront::Range{0, batches};
                                                });
        made != Outcome::ok) {
        return made;
    }
    return Guarded(Outcome::no_memory_checkpoints,
                   [&] { row_ = LineAlignedRow(row_storage_, strips_.words, ~Word{0}); });
}

RowPass StripPasses::StripPass(std::size_t strip, std::size_t active) const {
    RowPass pass = pattern_;
    pass.low = strips_.First(strip);
    pass.end = strips_.End(strip, active);
    // Every strip of the forward pass has work in every batch.
    pass.carries_in = wavefront_.Into(strip, 0);
    return pass;
}

StripPasses::ForwardRows::ForwardRows(const StripPasses& passes, Word* rows, std::size_t every)
    : passes_(passes), pass_(passes.pattern_) {
    const std::size_t words = passes.strips_.words;
    pass_.row = {passes.row_.data(), 0};
    pass_.kept = {rows, words, 0, passes.pattern_.S1.size(), every, 0, false};
}

std::size_t StripPasses::ForwardRows::Batch(std::size_t strip, std::size_t batch,
                                            std::size_t /*worker*/) {
    // A copy for each call, since workers may run batches of different strips at once; they share
    // row_, but each writes only its own strip's words.
    RowPass pass = pass_;
    const RowPass of_strip = passes_.StripPass(strip, passes_.strips_.words);
    pass.low = of_strip.low;
    pass.end = of_strip.end;
    pass.carries_in = passes_.wavefront_.Into(strip, batch);
    pass.carries_out = passes_.wavefront_.OutOf(strip);
    const std::size_t t = batch * kBatchRows;
    const std::size_t t_end = std::min(t + kBatchRows, pass.S1.size());
    RunRowPass(pass, t, t_end);
    // The work done in word steps: 100 steps over 8 words count as 800.
    return (t_end - t) * (pass.end - pass.low);
}

void StripPasses::Forward(Word* rows, std::size_t every, SearchProgress& progress) {
    const std::size_t n = pattern_.S1.size();
    ForwardRows sweep(*this, rows, every);
    // Row 0 is all ones, and an earlier run would have left row n here.
    std::fill(row_.begin(), row_.end(), ~Word{0});
    wavefront_.Run(workers_, threads_, sweep, progress);
    // The pass sweeps its own row, which starts a cache line, and leaves it in rows.
    std::copy(row_.begin(), row_.end(), rows + ((n - 1) / every + 1) * strips_.words);
}

void StripPasses::RebuildCheckpoints(RowPart from, const KeptRows& kept, std::size_t steps_end,
                                     RowPart scratch, std::size_t active, std::size_t lowest,
                                     std::size_t highest, FineCarries* fine) {
    auto job = [&](std::size_t task) {
        RowPass pass = StripPass(lowest + task, active);
        // Only this strip's words are copied, so tasks share scratch without overlapping and the
        // row at from stays intact.
        std::copy(from.At(pass.low), from.At(pass.end), scratch.At(pass.low));
        pass.first = kept.first_row;
        pass.row = scratch;
        pass.kept = kept;
        pass.fine = fine;
        RunRowPass(pass, kept.first_row, steps_end);
    };
    // lowest must not lie above the strips covered, or the unsigned difference wraps. With lowest
    // 1, highest 6 and 4 strips covered, 3 tasks do strips 1 to 3.
    Share(std::min(highest, strips_.Covering(active)) - lowest, job);
}

void StripPasses::RecomputeBlock(RowPart from, const BlockRows& block, std::size_t count,
                                 std::size_t active, std::size_t begin, const FineCarries* fine) {
    // The words from `begin` to the end of its strip, then whole strips.
    const std::size_t lowest = strips_.Of(begin);
    auto job = [&](std::size_t task) {
        RowPass pass = StripPass(lowest + task, active);
        // With strips of 64 words and begin 96, the first task starts inside strip 1 and needs the
        // carries kept at word 96. When begin is a strip's first word, fine is not read.
        if (task == 0 && begin != pass.low) {
            pass.low = begin;
            pass.carries_in = fine->Into(begin);
        }
        pass.first = block.first_row;
        pass.row = from;
        pass.block = block;
        // The first row is given, so count rows take count - 1 steps: 64 rows from row 128 take
        // steps 128 to 190.
        RunRowPass(pass, block.first_row, block.first_row + count - 1);
    };
    // One or two strips are not worth waking the workers for.
    const std::size_t tasks = strips_.Covering(active) - lowest;
    if (tasks <= 2) {
        for (std::size_t task = 0; task < tasks; ++task) {
            job(task);
        }
    } else {
        Share(tasks, job);
    }
}

} // namespace lcs
