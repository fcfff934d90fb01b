// The rows of the bottom-up computation and the passes that make them on several threads.
//
// Row t is D[n-t][.] as a bit vector (see search.cpp): step t takes row t to row t+1 with the
// byte S1[n-1-t]. A row's words are cut into strips. Within a step, a strip needs from the
// strip below it one carry bit only; the forward pass sweeps the strips as a wavefront, a
// batch of 256 rows of a strip at a time once the strip below has done those rows, and stores
// every carry that crosses a strip boundary, one bit per row and boundary. Each worker sees
// first to a run of strips of its own and helps with the others when it has to wait, so a
// worker that the system holds up delays only the strips above the one it is at. With the
// carry bits any strip of any row can later be recomputed from a checkpoint without the
// strips below it: the reconstruction recomputes only the strips the walk looks at. A pass
// of the reconstruction over the rows of a block can also keep the carries into every
// kFineWords-th word (FineCarries), so that the rows of a smaller block inside it are
// recomputed from such a word up instead of from the bottom of its strip.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "kernel/kernel.h"
#include "rows/match_masks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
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

// The carries of a pass over the rows of a block into the words kFineWords apart, from word
// `kept_from` up (where the walk is expected): bit t - base of boundary k is the carry into
// word k * kFineWords of step t (base, a multiple of 64, at or below the pass's first step).
// Each boundary's bits are written by the pass over the strip that holds its word; only those
// of the steps and strips the pass swept are set.
constexpr std::size_t kFineWords = 32;

class FineCarries {
  public:
    // Room for passes of up to `steps` steps over rows of `words` words.
    Outcome Reserve(std::size_t steps, std::size_t words);
    // Starts the passes over a block from step `first`, to keep the carries into the
    // boundaries from word `from` up.
    void Start(std::size_t first, std::size_t from) {
        base_ = first / kWordBits * kWordBits;
        kept_from_ = (from + kFineWords - 1) / kFineWords * kFineWords;
    }
    [[nodiscard]] std::size_t base() const { return base_; }
    // The lowest boundary kept, a multiple of kFineWords.
    [[nodiscard]] std::size_t kept_from() const { return kept_from_; }
    // The bits of the boundary at word `word`, a positive multiple of kFineWords.
    [[nodiscard]] Word* Bits(std::size_t word) const {
        return bits_.get() + (word / kFineWords - 1) * bit_words_;
    }

  private:
    std::size_t bit_words_ = 0;
    std::size_t base_ = 0;
    std::size_t kept_from_ = 0;
    std::unique_ptr<Word[]> bits_; // NOLINT(modernize-avoid-c-arrays): left uncleared
};

// A row's `words` words cut into strips of `width` words (the last one may be narrower).
struct Strips {
    std::size_t words = 0;
    std::size_t width = 1;

    [[nodiscard]] std::size_t Count() const { return Covering(words); }
    [[nodiscard]] std::size_t Begin(std::size_t strip) const { return strip * width; }
    // The end of a strip within the first `active` words of a row.
    [[nodiscard]] std::size_t End(std::size_t strip, std::size_t active) const {
        return std::min(active, (strip + 1) * width);
    }
    // How many strips hold any of the first `active` words.
    [[nodiscard]] std::size_t Covering(std::size_t active) const {
        return (active + width - 1) / width;
    }
};

// Rows that hold only a band of their words: word w of row k is at k * stride + w -
// first_word.
struct BandLayout {
    std::size_t stride = 0;
    std::size_t first_word = 0;
};

// A row held from word `first_word` up: word w at words[w - first_word].
struct HeldRow {
    const Word* words = nullptr;
    std::size_t first_word = 0;

    [[nodiscard]] const Word* At(std::size_t word) const { return words + (word - first_word); }
};

// The rows of a pass of the reconstruction: from row `first` to row `end`, keeping rows
// first + k * every up to `last` (inclusive) as rows k of `kept`, laid out as `layout` says.
struct CheckpointRows {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t every = 1;
    std::size_t end = 0;
    Word* kept = nullptr;
    BandLayout layout;

    // The pass over rows first .. end-1 (end > first) that keeps every `every`-th of them from
    // `first` on, into `kept` as `layout` says.
    static CheckpointRows Over(std::size_t first, std::size_t end, std::size_t every,
                               Word* kept = nullptr, BandLayout layout = {}) {
        return {first, first + (end - 1 - first) / every * every, every, end - 1, kept, layout};
    }
};

// What bits low .. high-1 of a row tell: at most one clear bit, or more. The words are read
// from the top down and the count stops at the second clear bit, so the cost is that of the
// words down to it. The row holds only its words from `first_word` up (word w at
// row[w - first_word]); reaching one below says so.
enum class Window { at_most_one_clear, more_clear, below_floor };

inline Window CountWindow(const Word* row, std::size_t first_word, std::size_t low,
                          std::size_t high) {
    std::size_t clear = 0; // 0 or 1
    for (std::size_t w = (high - 1) / kWordBits + 1; w-- > low / kWordBits;) {
        if (w < first_word) {
            return Window::below_floor;
        }
        Word bits = ~row[w - first_word];
        if (w == low / kWordBits) {
            bits &= ~Word{0} << (low % kWordBits);
        }
        if (high < (w + 1) * kWordBits) {
            bits &= (Word{1} << (high % kWordBits)) - 1;
        }
        // Only none, one or more matter: no population count, which is a call on processors
        // without the instruction.
        if (bits != 0) {
            if (clear != 0 || (bits & (bits - 1)) != 0) {
                return Window::more_clear;
            }
            clear = 1;
        }
    }
    return Window::at_most_one_clear;
}

class RowPasses {
  public:
    RowPasses(std::string_view S1, const MatchMasks& masks, Strips strips, Workers& workers)
        : S1_(S1), masks_(masks), strips_(strips), workers_(workers) {}

    // Room for the carries that cross the strip boundaries.
    Outcome Reserve();

    // Rows 0 .. n, whole: rows[k] (k counted in rows of `strips.words` words) receives row
    // k * every for every such row below n, and rows[(n - 1) / every + 1] receives row n.
    void Forward(Word* rows, std::size_t every, SearchProgress& progress);

    // The strips lowest .. highest-1 (those of them within the first `active` words) of the
    // checkpoints of `rows`, computed from row rows.first, held as `from`; `scratch` holds
    // one row. Without `fine` the pass stops at rows.last; with it, it goes on to rows.end and
    // keeps the carries of the steps into the strips' words kFineWords apart from
    // fine->kept_from() up (fine->Start was called for it).
    void Checkpoints(HeldRow from, const CheckpointRows& rows, Word* scratch, std::size_t active,
                     std::size_t lowest, std::size_t highest, FineCarries* fine);

    // The words from `begin` (a strip's first word, or a boundary of `fine`) up to `active`
    // of rows first .. first + count - 1 go to rows[0 .. count-1] as `band` lays them out,
    // computed from row `first`, held as `from` (its words from `begin` up).
    void Block(HeldRow from, std::size_t first, std::size_t count, Word* rows,
               const BandLayout& band, std::size_t active, std::size_t begin,
               const FineCarries* fine);

  private:
    // The words a sweep goes over, begin .. end-1, and the carry bits into `begin`: bit
    // t - base of `in` for step t (none if null); those out of end-1 go to `out` (if not null).
    struct Swept {
        std::size_t begin = 0;
        std::size_t end = 0;
        const Word* in = nullptr;
        std::size_t base = 0;
        Word* out = nullptr;
    };
    // Those of one strip within the first `active` words, the carries through the strip
    // boundaries; with `record`, its carries out are stored for the boundary above it (no
    // other strip may store the same words of bits meanwhile).
    [[nodiscard]] Swept StripWords(std::size_t strip, std::size_t active, bool record) const;

    // Steps t0 .. t1-1 over the words of `swept`, from row t0, whose words from swept.begin
    // on are at `from`. With kKeepEach, row t0 + k goes to to[k - 1], laid out as `band` says;
    // otherwise the rows, whole, go in place to `to`, and the rows of `checkpoints` (its first
    // .. last) are copied out; with `fine` also, each group of steps goes in pieces between the
    // boundaries of `fine`, and the carries into them are kept.
    template <bool kKeepEach>
    void SweepWords(const Swept& swept, std::size_t t0, std::size_t t1, const Word* from, Word* to,
                    const CheckpointRows& checkpoints, const BandLayout& band, FineCarries* fine);

    std::string_view S1_;
    const MatchMasks& masks_;
    Strips strips_;
    Workers& workers_;
    // Takes a strip of lowest .. highest-1 whose next batch of the forward pass can be done,
    // or returns ~0 if there is none.
    std::size_t TakeReady(std::size_t lowest, std::size_t highest, std::size_t batches);
    // Does the next few batches of the forward pass of a strip taken by TakeReady, as far as
    // the strip below allows (from row 0 at `rows`, in place in the pass's own row), counts
    // the strips that it finishes, gives the strip back, and returns the word steps done.
    std::size_t TakeBatches(std::size_t strip, const Word* rows, const CheckpointRows& checkpoints,
                            std::atomic<std::size_t>& finished);

    // A strip in the forward pass: how many batches of rows are done, and whether a worker
    // is at it; on a cache line of its own.
    struct alignas(64) StripState {
        std::atomic<std::size_t> batches{0};
        std::atomic<bool> taken{false};
    };

    std::vector<StripState> states_;
    std::vector<Word> row_storage_; // the forward pass's row, line-aligned in it
    std::span<Word> row_;
    std::size_t bit_words_ = 0; // words of carry bits per boundary
    // Boundary b (above strip b) at b * bit_words_. The forward pass writes each word once, a
    // batch's rows at a time, before any is read, so the words are not cleared first. (A
    // buffer left uncleared has no container of its own.)
    std::unique_ptr<Word[]> carry_bits_; // NOLINT(modernize-avoid-c-arrays)
};

} // namespace lcs
