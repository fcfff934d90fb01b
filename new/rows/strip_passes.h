// The passes over whole rows, cut into strips of words: the forward pass over every row, which
// keeps checkpoints and the carries that cross the strips' boundaries, and the passes the walk
// has made from those checkpoints, a strip a task: a level's checkpoints rebuilt from the
// checkpoint above them, and a block's rows recomputed from theirs. With the carries the
// forward pass kept, any strip of any row is recomputed without the strips below it, so the
// walk recomputes only the strips it looks at.
//
// Cost: the forward pass is n steps over every word, shared by the workers through the strip
// wavefront, with one carry bit per row and boundary; the others, the steps times the words of
// the strips asked for.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "rows/band_geometry.h"
#include "rows/row_pass.h"
#include "rows/row_storage.h"
#include "rows/strip_wavefront.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lcs {

class StripPasses {
  public:
    // The forward pass hands carries on in batches of whole words of carry bits per boundary.
    static constexpr std::size_t kBatchRows = 4 * kWordBits;

    // Passes over S1's rows of S2's columns, cut into `strips`, with `kernel`, on `threads`
    // workers of `workers` (none: on the caller alone).
    StripPasses(std::string_view S1, std::size_t m, const ByteSlots& slots, const MatchMasks& masks,
                const KernelVariant& kernel, Strips strips, Workers* workers, unsigned threads);

    // Room for the forward pass's row and the carries that cross the strips' boundaries.
    Outcome Reserve();

    // Rows 0 .. n, whole: rows[k] (k counted in rows of `strips.words` words) receives row
    // k * every for every such row below n, and rows[(n - 1) / every + 1] receives row n.
    void Forward(Word* rows, std::size_t every, SearchProgress& progress);

    // Strips lowest .. highest-1 (of those within the first `active` words) of the checkpoints
    // `kept`, rebuilt from `from`, row kept.first_row, by the steps up to `steps_end`; the pass
    // works in `scratch`, which holds at least the words of those strips. With `fine`, it keeps
    // the carries of the steps into the strips' words kFineWords apart from fine->kept_from() up
    // (fine->Start was called for it).
    void RebuildCheckpoints(RowPart from, const KeptRows& kept, std::size_t steps_end,
                            RowPart scratch, std::size_t active, std::size_t lowest,
                            std::size_t highest, FineCarries* fine);

    // The words from `begin` (a strip's first word, or a boundary of `fine`) up to `active` of
    // the `count` rows of `block`, recomputed from `from`, row block.first_row.
    void RecomputeBlock(RowPart from, const BlockRows& block, std::size_t count, std::size_t active,
                        std::size_t begin, const FineCarries* fine);

  private:
    // The pass over the words of one strip within the first `active` words.
    [[nodiscard]] RowPass StripPass(std::size_t strip, std::size_t active) const;

    // The forward pass's batches.
    class ForwardRows final : public StripSweep {
      public:
        ForwardRows(const StripPasses& passes, Word* rows, std::size_t every);
        std::size_t Batch(std::size_t strip, std::size_t batch, std::size_t worker) override;

      private:
        const StripPasses& passes_;
        RowPass pass_;
    };
    // Runs job(task) for `tasks` tasks on the workers, or on the caller alone.
    template <class Job> void Share(std::size_t tasks, Job& job) {
        if (workers_ != nullptr && tasks > 1) {
            workers_->Run(tasks, job);
            return;
        }
        for (std::size_t task = 0; task < tasks; ++task) {
            job(task);
        }
    }

    RowPass pattern_; // what every pass over these rows shares
    BandGeometry whole_rows_;
    Strips strips_;
    Workers* workers_;
    unsigned threads_;
    StripWavefront wavefront_;
    std::vector<Word> row_storage_; // the forward pass's row, line-aligned in it
    std::span<Word> row_;
};

} // namespace lcs
