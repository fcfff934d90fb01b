// One pass of the row recurrence over a band of diagonals: all n steps, each sweeping the
// words that hold its band's cells, keeping a checkpoint every ~sqrt(n) rows for the walk, and
// finding the length L' of the band's table D' (docs/new-design.md tells why L' = L once
// min(n, m) - L' is within the band). The pass runs on one thread, or in segments of the rows
// on several, or, for a wider band, with its rows' words shared through the strip wavefront;
// each way sweeps the same rows, and stops at the same row once they show the band far too
// narrow, so that the course of the search does not depend on the threads.
//
// Cost: n steps of about (|m - n| + 2w) / 64 + 2 words (a band of at most the kernel's
// most_held_words words swept up to 64 rows at a time with those words in registers). Memory:
// one whole row (m bits; as many again in segments), the checkpoints (~sqrt(n) rows of the
// band's words), masks built per block of rows (per strip on several threads) for the columns
// the band crosses then, and a carry bit per row and strip boundary where the band crosses it.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/match_masks.h"
#include "rows/row_pass.h"
#include "rows/row_storage.h"
#include "search/band_blocks.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace lcs {

// How far a pass went: all n rows, `clear` being L', or the rows after which it stopped,
// `clear` being the clear bits of the row there.
struct PassEnd {
    std::size_t rows = 0;
    std::size_t clear = 0;
};

// Where a pass is heading that has swept `rows` of the n rows, `lost` of them adding nothing
// to the length: the min(n, m) - L' it ends with if the rows to come lose as many in
// proportion, and `deviations` standard deviations of a count of that size.
std::size_t HeadingFor(std::size_t n, std::size_t m, std::size_t rows, std::size_t lost,
                       double deviations);

class BandPass {
  public:
    BandPass(std::string_view S1, std::string_view S2, const ByteSlots& slots,
             const KernelVariant& kernel, SearchProgress& progress)
        : S1_(S1), S2_(S2), progress_(progress), slots_(slots), kernel_(&kernel) {}

    // One pass over the rows in `band`, on `threads` threads of `workers` if given, sharing
    // each row's words in strips of `strip_words` words (0: its own choice) if `shared`, else
    // in segments of the rows: keeps its checkpoints and returns how far it went. On one thread
    // it stops early once its rows show the band far too narrow.
    Outcome Run(const BandGeometry& band, Workers* workers, unsigned threads, bool shared,
                std::size_t strip_words, PassEnd& end);

    // The checkpoints of the last pass, for its walk; the pass's row is let go.
    BandCheckpoints& Checkpoints();

  private:
    // The pass over `row`, from row `first`, with `masks`, keeping the band's checkpoints.
    RowPass Pattern(RowPart row, const MatchMasks& masks, std::size_t first);

    // Whether a pass that has swept `row` rows (row_ holding its row there) is heading for
    // more than kStopDeficits times the band's half-width: then `end` says so.
    [[nodiscard]] bool StopsAt(std::size_t row, PassEnd& end) const;

    // The pass on one thread.
    Outcome SerialPass(PassEnd& end);
    // Steps first .. end-1 of `pass` on one thread, the masks built for blocks of rows.
    Outcome SerialStretch(const RowPass& pass, MatchMasks& masks, std::size_t first,
                          std::size_t end);

    // The segments of a pass: where each starts (and the last ends), its words, its masks and
    // how its first sweep went.
    struct Segments {
        std::vector<std::size_t> start;
        std::vector<std::vector<Word>> words;
        std::vector<MatchMasks> masks;
        std::vector<Outcome> outcomes;

        [[nodiscard]] RowPart Part(const BandGeometry& band, std::size_t j) {
            return {words[j].data(), band.FirstWord(start[j])};
        }
    };

    // The pass on several threads for a band too narrow to share its rows' words: the rows are
    // cut into a segment for each thread, and each but the first is swept from a row of all ones
    // instead of the one the segment before ends with, which is not known yet. Over near-equal
    // lines the rows soon forget where they began: every cell's longest chain runs through the
    // same matches, so rows from any start differ by one count all along the band. So each
    // segment in turn is swept again from the row the one before truly ends with, only until
    // its row at a checkpoint is the one its first sweep kept there; from that row on, its first
    // sweep's rows are right. (A segment whose rows never agree is swept again whole.) All
    // segments are swept at once, and the stop row ends one of them: the pass that stops there
    // has swept the rest for nothing, on the other threads, for a band of at most
    // kThreadedBandWords words. The last pass over lines of 10^8 bytes with 100 edits took
    // 70-90 ms so on 15 processors, against 400-580 on one.
    Outcome SegmentedPass(Workers& workers, unsigned threads, PassEnd& end);

    // Sweeps segment j again from the row the one before ends with, until its rows are those of
    // its first sweep, and makes its words right.
    Outcome ReconcileSegment(Segments& segments, std::size_t j);

    // The words a segment of rows a .. b-1 sweeps, from the lowest of row a, and a stride more
    // for its checkpoints.
    [[nodiscard]] std::size_t PartWords(std::size_t a, std::size_t b) const;

    // Steps a .. b-1 of segment j on `row`, building the masks as it goes; with `settling`,
    // held against the checkpoints the first sweep kept, stopping where they agree. A segment
    // keeps the rows from its first to the one before the next segment's, which that segment
    // keeps. The first sweep of a segment counts its rows as done.
    Outcome SweepSegment(Segments& segments, std::size_t j, RowPart row, std::size_t a,
                         std::size_t b, bool settling, PassStop& stop);

    // The pass shared through the wavefront, in strips of `strip_words` words, or (0) of the
    // whole cache lines in a share of the band's words for each thread but one.
    Outcome ThreadedPass(Workers& workers, unsigned threads, std::size_t strip_words, PassEnd& end);

    std::string_view S1_;
    std::string_view S2_;
    SearchProgress& progress_;
    const ByteSlots& slots_;
    const KernelVariant* kernel_; // the kernel's variant for lines sharing these bytes
    BandCheckpoints checkpoints_;
    std::vector<Word> row_storage_;
    std::span<Word> row_; // the pass's whole row
};

} // namespace lcs
