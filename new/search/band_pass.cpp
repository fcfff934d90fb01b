// The band's pass: on one thread, in segments of the rows, or shared through the wavefront.

#include "search/band_pass.h"

#include "base/guarded.h"
#include "rows/strip_wavefront.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lcs {

namespace {

// The masks are built for blocks of at least this many rows.
constexpr std::size_t kMaskRows = 4096;
// A pass stops once it has swept this share of the rows (one in so many), if it is heading
// for more than kStopDeficits times the band's half-width: the rows so far tell the next
// band's width well enough. It looks at that one row only, whatever the threads, so that
// whether a band proves itself, and the width tried next, is the same on any number of them.
constexpr std::size_t kStopShare = 8;
constexpr std::size_t kStopDeficits = 2;
// The strips of a band that the threads share are this many words at least, and otherwise
// the whole cache lines of a share of the band's words for each thread but one, rounded down.
// Paired on 15 processors, rounded down against up, the words text of 10^6 bytes (a band of 158
// words, strips of 8 against 16) took 0.91 of the time, lines of 10^6 bytes with 30,000 edits
// 0.96, with 10,000 edits 0.99-1.0.
constexpr std::size_t kMinBandStripWords = 8;
// A band too narrow to share its rows' words is shared in segments of at least this many rows.
constexpr std::size_t kSegmentRows = std::size_t{1} << 15;
// The band's wavefront hands carries on in batches of this many rows. Each strip adds a batch
// to the wavefront's longest chain of hand-overs, so batches are short: paired on 15
// processors, batches of 128 rows took 0.92-0.96 of the time of 256 over bands of 146 and 192
// words, 512 took 1.0-1.1, 64 no less than 128.
constexpr std::size_t kBandBatchRows = 128;
// Strips are cut at whole cache lines.
static_assert(kMinBandStripWords % kLineWords == 0);

// Whether a pass of `band` that ended so is heading for more than kStopDeficits times the band's
// half-width.
bool FarTooNarrow(const BandGeometry& band, const PassEnd& end) {
    return HeadingFor(band.n, band.m, end.rows, end.rows - end.clear, 0) >
           kStopDeficits * band.half_width;
}

// The row at which a pass heading far past its band's half-width stops: the first multiple of
// the wavefront's batches at n / kStopShare or past it, or n for lines too short to stop.
std::size_t StopRow(std::size_t n) {
    const std::size_t row = (n / kStopShare + kBandBatchRows - 1) / kBandBatchRows * kBandBatchRows;
    return row > 0 && row < n ? row : n;
}

// The masks of steps u0 .. u1-1 of the band.
Outcome BuildBandMasks(MatchMasks& masks, const KernelVariant& kernel, std::string_view S2,
                       const ByteSlots& slots, const BandGeometry& band, std::size_t u0,
                       std::size_t u1) {
    return Guarded(Outcome::no_memory_masks, [&] {
        masks.Build(kernel, S2, slots, band.FirstWord(u0), band.LastWord(u1 - 1) + 1);
    });
}

// The band's pass on several threads, strip by strip through the wavefront: a strip has work
// only in the batches of rows the band crosses it in, and builds its masks as it is taken. That
// chain of hand-overs runs through every row of one strip after another, so where the kernel
// holds a strip's words in registers (most_held_words) a strip takes a word's rows at a time so
// held, with its carries in and out of each step: over the words text of 10^6 bytes (a band of
// 146 words in strips of 16) its pass took 25-26 ms against 30-37, and the whole search 0.88 of
// the time.
class BandStrips final : public StripSweep {
  public:
    BandStrips(const RowPass& pattern, std::string_view S2, std::size_t width,
               const StripWavefront& wavefront, std::vector<MatchMasks>& masks)
        : pattern_(pattern), S2_(S2), width_(width), wavefront_(wavefront), masks_(masks) {}

    // The batches each strip of `width` words has work in, strip after strip: from the first
    // whose highest word reaches it to the last whose lowest word is not above it.
    class Ranges {
      public:
        Ranges(const BandGeometry& band, std::size_t width) : band_(band), width_(width) {}
        [[nodiscard]] std::size_t Strips() const { return (band_.words + width_ - 1) / width_; }
        StripWavefront::Range operator()(std::size_t strip) {
            const std::size_t batches = (band_.n - 1) / kBandBatchRows + 1;
            const std::size_t top = std::min(band_.words, (strip + 1) * width_) - 1;
            while (band_.LastWord(std::min(band_.n, (first_ + 1) * kBandBatchRows) - 1) <
                   strip * width_) {
                ++first_;
            }
            while (last_ + 1 < batches && band_.FirstWord((last_ + 1) * kBandBatchRows) <= top) {
                ++last_;
            }
            return {first_, last_ + 1};
        }

      private:
        const BandGeometry& band_;
        std::size_t width_;
        std::size_t first_ = 0;
        std::size_t last_ = 0;
    };

    void Take(std::size_t strip, std::size_t worker) override {
        // The masks' room was reserved: building them allocates nothing.
        masks_[worker].Build(*pattern_.kernel, S2_, *pattern_.slots, strip * width_, End(strip));
    }

    std::size_t Batch(std::size_t strip, std::size_t batch, std::size_t worker) override {
        const BandGeometry& band = *pattern_.band;
        RowPass pass = pattern_;
        pass.masks = &masks_[worker];
        pass.low = strip * width_;
        pass.end = End(strip);
        pass.carries_in = wavefront_.Into(strip, batch);
        pass.carries_out = wavefront_.OutOf(strip);
        const std::size_t u0 = batch * kBandBatchRows;
        const std::size_t u1 = std::min(band.n, u0 + kBandBatchRows);
        RunRowPass(pass, u0, u1);
        // The batch's share of the band's words in this strip.
        const std::size_t low = std::max(band.FirstWord(u0), pass.low);
        const std::size_t high = std::min(band.LastWord(u1 - 1) + 1, pass.end);
        return low < high ? (u1 - u0) * (high - low) : 0;
    }

  private:
    [[nodiscard]] std::size_t End(std::size_t strip) const {
        return std::min(pattern_.band->words, (strip + 1) * width_);
    }

    const RowPass& pattern_;
    std::string_view S2_;
    std::size_t width_;
    const StripWavefront& wavefront_;
    std::vector<MatchMasks>& masks_; // one for each worker
};

} // namespace

// Where a pass is heading that has swept `rows` of the n rows, `lost` of them adding nothing
// to the length (rows - D'[n - rows][0]): the min(n, m) - L' it ends with if the rows to come
// lose as many in proportion, and `deviations` standard deviations of a count of that size.
// (Of all n rows, n - L' add nothing: the difference in length and min(n, m) - L'.)
std::size_t HeadingFor(std::size_t n, std::size_t m, std::size_t rows, std::size_t lost,
                       double deviations) {
    const auto count = static_cast<double>(lost);
    const double all_lost = (count + deviations * std::sqrt(count)) * static_cast<double>(n) /
                            static_cast<double>(rows);
    const auto longer_by = static_cast<double>(n - std::min(n, m));
    return all_lost > longer_by ? static_cast<std::size_t>(all_lost - longer_by) : 0;
}

Outcome BandPass::Run(const BandGeometry& band, Workers* workers, unsigned threads, bool shared,
                      std::size_t strip_words, PassEnd& end) {
    checkpoints_.band = &band;
    const std::size_t n = S1_.size();
    checkpoints_.every = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(double(n))));
    checkpoints_.mask_rows = std::max(kMaskRows, kWordBits * band.sweep_words);
    Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
        checkpoints_.rows.assign(((n - 1) / checkpoints_.every + 1) * band.stride, ~Word{0});
        row_ = LineAlignedRow(row_storage_, band.words, ~Word{0});
    });
    end = {n, 0};
    if (made == Outcome::ok) {
        made = workers != nullptr && shared ? ThreadedPass(*workers, threads, strip_words, end)
               : workers != nullptr         ? SegmentedPass(*workers, threads, end)
                                            : SerialPass(end);
    }
    if (made == Outcome::ok && end.rows == n) {
        end.clear = ClearBitsBelow(row_, band.m);
    }
    return made;
}

bool BandPass::StopsAt(std::size_t row, PassEnd& end) const {
    const BandGeometry& band = *checkpoints_.band;
    if (row == band.n) {
        return false;
    }
    const PassEnd here{row, ClearBitsBelow(row_, band.TopBit(row))};
    if (!FarTooNarrow(band, here)) {
        return false;
    }
    end = here;
    return true;
}

BandCheckpoints& BandPass::Checkpoints() {
    row_storage_ = {};
    row_ = {};
    return checkpoints_;
}

RowPass BandPass::Pattern(RowPart row, const MatchMasks& masks, std::size_t first) {
    const BandGeometry& band = *checkpoints_.band;
    RowPass pass;
    pass.S1 = S1_;
    pass.slots = &slots_;
    pass.masks = &masks;
    pass.kernel = kernel_;
    pass.band = &band;
    pass.end = band.words;
    // A band of at most the kernel's most_held_words words goes up to a word's rows at a
    // time over the words that all of them cover, held in registers: those words are never
    // more than the stride (the band's words widen by one over 64 rows).
    pass.steps_at_once = band.stride <= kernel_->most_held_words ? kWordBits : kFusedSteps;
    pass.first = first;
    pass.row = row;
    pass.kept = {checkpoints_.rows.data(), band.stride, 0, band.n, checkpoints_.every};
    return pass;
}

Outcome BandPass::SerialPass(PassEnd& end) {
    const std::size_t n = S1_.size();
    MatchMasks masks;
    const RowPass pass = Pattern({row_.data(), 0}, masks, 0);
    progress_.Begin(SearchProgress::Phase::band_pass, n);
    const std::size_t stop = StopRow(n);
    if (const Outcome made = SerialStretch(pass, masks, 0, stop); made != Outcome::ok) {
        return made;
    }
    return StopsAt(stop, end) ? Outcome::ok : SerialStretch(pass, masks, stop, n);
}

Outcome BandPass::SerialStretch(const RowPass& pass, MatchMasks& masks, std::size_t first,
                                std::size_t end) {
    for (std::size_t u0 = first; u0 < end; u0 += checkpoints_.mask_rows) {
        const std::size_t u1 = std::min(end, u0 + checkpoints_.mask_rows);
        if (const Outcome made =
                BuildBandMasks(masks, *kernel_, S2_, slots_, *checkpoints_.band, u0, u1);
            made != Outcome::ok) {
            return made;
        }
        RunRowPass(pass, u0, u1);
        progress_.Advance(u1 - u0);
    }
    return Outcome::ok;
}

Outcome BandPass::SegmentedPass(Workers& workers, unsigned threads, PassEnd& end) {
    const BandGeometry& band = *checkpoints_.band;
    const std::size_t n = S1_.size();
    const std::size_t most = n / kSegmentRows;
    if (std::min<std::size_t>(threads, most) < 2) {
        return SerialPass(end);
    }
    // With fewer threads than kStopShare, a segment a thread would leave one short segment
    // before the stop row and a few long ones after it (on two threads, one of them sweeping 7/8 of
    // the rows): there are then kStopShare segments, which the threads take in turn. Lines of
    // 10^6 bytes with 1,000 edits: the pass took 10 ms against 16 on two threads, 7 against 8
    // on three, 5 against 6 on four.
    const std::size_t count =
        std::min<std::size_t>(std::max<std::size_t>(threads, kStopShare), most);
    progress_.Begin(SearchProgress::Phase::band_pass, n);
    // The segments: those of the rows up to the stop row, and those of the rest, in shares of
    // the segments as near as can be to the shares of the rows, so that the stop row ends a
    // segment and all of them are swept in one run.
    const std::size_t stop = StopRow(n);
    const std::size_t before_stop =
        stop == n ? count : std::clamp<std::size_t>((count * stop + n / 2) / n, 1, count - 1);
    Segments segments;
    if (const Outcome made =
            Guarded(Outcome::no_memory_checkpoints,
                    [&] {
                        segments.start.resize(count + 1);
                        for (std::size_t j = 0; j <= before_stop; ++j) {
                            segments.start[j] = stop * j / before_stop;
                        }
                        for (std::size_t j = before_stop + 1; j <= count; ++j) {
                            segments.start[j] =
                                stop + (n - stop) * (j - before_stop) / (count - before_stop);
                        }
                        segments.words.resize(count);
                        for (std::size_t j = 0; j < count; ++j) {
                            segments.words[j].assign(
                                PartWords(segments.start[j], segments.start[j + 1]), ~Word{0});
                        }
                        segments.masks.resize(count);
                        segments.outcomes.assign(count, Outcome::ok);
                    });
        made != Outcome::ok) {
        return made;
    }
    // The first segment begins from row 0, the others from rows of all ones.
    auto sweep = [&](std::size_t j) {
        PassStop ignored;
        segments.outcomes[j] = SweepSegment(segments, j, segments.Part(band, j), segments.start[j],
                                            segments.start[j + 1], false, ignored);
    };
    workers.Run(count, sweep);
    // Each segment made right in turn and its words put in the row; at the stop row, the pass
    // may end there.
    for (std::size_t j = 0; j < count; ++j) {
        if (segments.outcomes[j] != Outcome::ok) {
            return segments.outcomes[j];
        }
        if (j > 0) {
            if (const Outcome made = ReconcileSegment(segments, j); made != Outcome::ok) {
                return made;
            }
        }
        const std::vector<Word>& words = segments.words[j];
        const std::size_t from = band.FirstWord(segments.start[j]);
        std::copy_n(words.begin(), std::min(words.size(), band.words - from),
                    row_.begin() + static_cast<std::ptrdiff_t>(from));
        if (j + 1 == before_stop && StopsAt(stop, end)) {
            return Outcome::ok;
        }
    }
    return Outcome::ok;
}

Outcome BandPass::ReconcileSegment(Segments& segments, std::size_t j) {
    const BandGeometry& band = *checkpoints_.band;
    const std::size_t begin = segments.start[j];
    const std::size_t end = segments.start[j + 1];
    std::vector<Word> again;
    if (const Outcome made = Guarded(Outcome::no_memory_checkpoints,
                                     [&] { again.assign(segments.words[j].size(), ~Word{0}); });
        made != Outcome::ok) {
        return made;
    }
    // The row the segment before ends with, over the words both hold.
    const RowPart before = segments.Part(band, j - 1);
    const RowPart redone{again.data(), band.FirstWord(begin)};
    const std::size_t top =
        std::min(before.base + segments.words[j - 1].size(), redone.base + again.size());
    std::copy(before.At(redone.base), before.At(top), redone.At(redone.base));
    PassStop stop;
    const Outcome made = SweepSegment(segments, j, redone, begin, end, true, stop);
    if (made != Outcome::ok) {
        return made;
    }
    if (!stop.agreed) {
        segments.words[j].swap(again);
        return Outcome::ok;
    }
    // Below the words of the row where the sweeps agree, the band has left the words.
    std::copy(redone.At(redone.base), redone.At(band.FirstWord(stop.row)),
              segments.Part(band, j).At(redone.base));
    return Outcome::ok;
}

[[nodiscard]] std::size_t BandPass::PartWords(std::size_t a, std::size_t b) const {
    const BandGeometry& band = *checkpoints_.band;
    return std::min(band.words, band.LastWord(b - 1) + 1 + band.stride) - band.FirstWord(a);
}

Outcome BandPass::SweepSegment(Segments& segments, std::size_t j, RowPart row, std::size_t a,
                               std::size_t b, bool settling, PassStop& stop) {
    RowPass pass = Pattern(row, segments.masks[j], segments.start[j]);
    pass.kept.end_row = segments.start[j + 1];
    pass.kept.compare = settling;
    MatchMasks& masks = segments.masks[j];
    for (std::size_t u0 = a; u0 < b; u0 += checkpoints_.mask_rows) {
        const std::size_t u1 = std::min(b, u0 + checkpoints_.mask_rows);
        if (const Outcome made =
                BuildBandMasks(masks, *kernel_, S2_, slots_, *checkpoints_.band, u0, u1);
            made != Outcome::ok) {
            return made;
        }
        stop = RunRowPass(pass, u0, u1);
        if (!settling) {
            progress_.Advance(u1 - u0);
        } else if (stop.agreed) {
            return Outcome::ok;
        }
    }
    stop = {b, false};
    return Outcome::ok;
}

Outcome BandPass::ThreadedPass(Workers& workers, unsigned threads, std::size_t strip_words,
                               PassEnd& end) {
    const BandGeometry& band = *checkpoints_.band;
    if (strip_words == 0) {
        const std::size_t sharing = std::max(2U, threads);
        const std::size_t share = (band.stride + sharing - 2) / (sharing - 1);
        strip_words = std::max(kMinBandStripWords, share) / kLineWords * kLineWords;
    }
    const std::size_t width = std::min(strip_words, band.words);
    // No more threads than strips the band crosses at once.
    const auto used =
        static_cast<unsigned>(std::min<std::size_t>(threads, band.stride / strip_words + 2));
    StripWavefront wavefront(StripWavefront::Order::strip_by_strip, kBandBatchRows);
    std::vector<MatchMasks> masks;
    Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
        masks.resize(used);
        for (MatchMasks& each : masks) {
            each.bits.reserve(slots_.count * width);
        }
    });
    if (made == Outcome::ok) {
        BandStrips::Ranges ranges(band, width);
        made = wavefront.Reserve(ranges.Strips(), ranges);
    }
    if (made != Outcome::ok) {
        return made;
    }
    std::uint64_t units = 0;
    for (std::size_t u0 = 0; u0 < band.n; u0 += kBandBatchRows) {
        const std::size_t u1 = std::min(band.n, u0 + kBandBatchRows);
        units += (u1 - u0) * (band.LastWord(u1 - 1) + 1 - band.FirstWord(u0));
    }
    RowPass pattern = Pattern({row_.data(), 0}, masks[0], 0);
    pattern.steps_at_once = width <= kernel_->most_held_words ? kWordBits : kFusedSteps;
    BandStrips strips(pattern, S2_, width, wavefront, masks);
    progress_.Begin(SearchProgress::Phase::band_pass, units);
    const std::size_t stop = StopRow(band.n);
    wavefront.Run(&workers, used, strips, progress_, stop / kBandBatchRows);
    if (!StopsAt(stop, end)) {
        wavefront.Run(&workers, used, strips, progress_);
    }
    return Outcome::ok;
}

} // namespace lcs
