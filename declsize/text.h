// The input: raw bytes from a source in one buffer that ends in a Ctrl-Z sentinel, read a
// character at a time (CR is no character; Ctrl-Z ends the input) or classified in blocks.
#pragma once

#include "classify.h"
#include "declsize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace declsize::detail {

// Bytes the buffer holds beyond its input: the sentinel, and room to classify a block or to
// load 8 bytes at any place up to it.
constexpr std::size_t kBufferPadding = 80;

// Classifies `count` consecutive blocks from p into `into`.
using Classifier = void (*)(const unsigned char* p, std::size_t count, BlockMasks* into);

// The same with classifier C (Compared<B> or Avx2): first what every block needs, then the
// rare bytes of the blocks that have any.
template <class C>
DECLSIZE_ALWAYS_INLINE inline void ClassifyBlocks(const unsigned char* p, std::size_t count,
                                                  BlockMasks* into) {
    for (std::size_t i = 0; i < count; ++i) {
        into[i] = C::Classify(p + i * kBlock);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (into[i].rare != 0) {
            C::ClassifyRare(p + i * kBlock, into[i]);
        }
    }
}

template <class B>
void ClassifyCompared(const unsigned char* p, std::size_t count, BlockMasks* into) {
    ClassifyBlocks<Compared<B>>(p, count, into);
}

#if DECLSIZE_X86
// Built for AVX2, so that the classifier's functions can be inlined into the loop: code built
// without AVX2 cannot take them in.
[[DECLSIZE_AVX2]] inline void ClassifyAvx2(const unsigned char* p, std::size_t count,
                                           BlockMasks* into) {
    ClassifyBlocks<Avx2>(p, count, into);
}
#endif

// Whether this build and this processor can run `backEnd`; the best one it can; the
// classifier of each.
inline bool Available(BackEnd backEnd) {
#if DECLSIZE_X86
    if (backEnd == BackEnd::avx2) {
        return __builtin_cpu_supports("avx2");
    }
#endif
    return backEnd == BackEnd::portable || (DECLSIZE_X86 && backEnd == BackEnd::sse2);
}

// Every back end, the fastest first; the last, portable, is always available.
constexpr std::array<BackEnd, 3> kFastestFirst = {BackEnd::avx2, BackEnd::sse2, BackEnd::portable};

inline BackEnd FastestBackEnd() {
    return *std::find_if(kFastestFirst.begin(), kFastestFirst.end(), Available);
}

inline Classifier ClassifierOf([[maybe_unused]] BackEnd backEnd) {
#if DECLSIZE_X86
    if (backEnd == BackEnd::avx2) {
        return ClassifyAvx2;
    }
    if (backEnd == BackEnd::sse2) {
        return ClassifyCompared<Sse2>;
    }
#endif
    return ClassifyCompared<Portable>;
}

// `Source` hands out the raw bytes of the input: std::size_t Read(unsigned char*,
// std::size_t) fills up to that many bytes and returns how many, 0 at the end.
template <class Source> class Text {
  public:
    // `buffer` must hold at least kBufferPadding + 1 bytes; up to its size less kBufferPadding
    // bytes of input are read into it at a time.
    Text(Source& source, std::span<unsigned char> buffer, Classifier classify)
        : at(buffer.data()), source_(source), buffer_(buffer), classify_(classify),
          limit_(buffer.data()) {
        *limit_ = kEndOfText;
    }

    // The next byte to read; *limit_ is the sentinel after the buffered bytes.
    const unsigned char* at;

    [[nodiscard]] bool Exhausted() const { return exhausted_; }

    // Called when a reader has just taken a Ctrl-Z: refills the buffer if it was the
    // sentinel; true when there is more input. Once the input is exhausted every later read
    // lands on the sentinel again and comes back here.
    [[gnu::noinline]] bool Continue() {
        if (at - 1 != limit_ || exhausted_) {
            Exhaust(); // a Ctrl-Z of the input, or a read past the end
            return false;
        }
        const std::size_t got = source_.Read(buffer_.data(), buffer_.size() - kBufferPadding);
        if (got == 0) {
            Exhaust();
            return false;
        }
        limit_ = buffer_.data() + got;
        *limit_ = kEndOfText;
        at = buffer_.data();
        stale_ = true;
        return true;
    }

    void Exhaust() {
        exhausted_ = true;
        at = limit_;
    }

    // The next character without taking it, or -1 when none is left.
    int Peek() {
        for (;;) {
            const unsigned char c = *at;
            if (c == kCarriageReturn) {
                ++at;
            } else if (c == kEndOfText) {
                ++at;
                if (!Continue()) {
                    return -1;
                }
            } else {
                return c;
            }
        }
    }

    // -- Blocks of 64 bytes from the buffer's start, classified a page of them at a time.

    // Where a reader is: the next byte, and the block that holds it. The readers keep it in
    // a local while they walk the masks, and hand it over in `at` to read characters.
    struct Cursor {
        const unsigned char* at = nullptr;
        const unsigned char* base = nullptr; // the block's first byte
        const BlockMasks* masks = nullptr;
        unsigned end = 0;        // the place of the block's first Ctrl-Z, 64 if none
        std::uint64_t valid = 0; // the bits before it

        // The place of the cursor in the block; the bits from there to the end.
        [[nodiscard]] unsigned Offset() const { return static_cast<unsigned>(at - base); }
        [[nodiscard]] std::uint64_t Live() const { return valid & From(Offset()); }
        [[nodiscard]] const unsigned char* Byte(unsigned offset) const { return base + offset; }
    };

    // Makes the cursor's block the one that holds the cursor, after the cursor has moved on.
    void Track(Cursor& cursor) {
        if (cursor.at - cursor.base >= static_cast<std::ptrdiff_t>(kBlock)) {
            Locate(cursor);
        }
    }

    // Moves the cursor past the rest of its block: to its end, or past its Ctrl-Z. Returns
    // false when the input is exhausted.
    bool Pass(Cursor& cursor) {
        cursor.at = cursor.base + cursor.end;
        if (cursor.end == kBlock && cursor.at < pageEnd_) { // the next block of the page
            cursor.base = cursor.at;
            ++cursor.masks;
            FindEnd(cursor);
            return true;
        }
        if (cursor.end != kBlock) {
            at = cursor.at + 1;
            if (!Continue()) {
                return false;
            }
            cursor.at = at;
        }
        Locate(cursor);
        return true;
    }

    // Takes the cursor from `at`, where a character reader has left it.
    void Resume(Cursor& cursor) {
        cursor.at = at;
        Locate(cursor);
    }

    // Finds the block that holds the cursor, classifying its page if need be.
    void Locate(Cursor& cursor) {
        if (stale_ || cursor.at >= pageEnd_) {
            ClassifyPage(cursor.at);
        }
        const auto index = static_cast<std::size_t>(cursor.at - pageBase_) / kBlock;
        cursor.base = pageBase_ + index * kBlock;
        cursor.masks = &page_[index];
        FindEnd(cursor);
    }

    // Finds the first Ctrl-Z of the cursor's block.
    static void FindEnd(Cursor& cursor) {
        const std::uint64_t ends = cursor.masks->ends;
        cursor.end = static_cast<unsigned>(std::countr_zero(ends));
        cursor.valid = (ends & (~ends + 1)) - 1;
    }

  private:
    static constexpr std::size_t kPageBlocks = 64;

    // Classifies the page that holds the cursor, up to the block of the sentinel, and the
    // block after the page if it comes before that: a reader that looks 8 bytes ahead from
    // a block's last bytes finds them in its masks.
    [[gnu::noinline]] void ClassifyPage(const unsigned char* cursor) {
        constexpr std::size_t kPage = kPageBlocks * kBlock;
        pageBase_ =
            buffer_.data() + static_cast<std::size_t>(cursor - buffer_.data()) / kPage * kPage;
        const std::size_t count =
            std::min(page_.size(), static_cast<std::size_t>(limit_ - pageBase_) / kBlock + 1);
        classify_(pageBase_, count, page_.data());
        pageEnd_ = pageBase_ + std::min(count, kPageBlocks) * kBlock;
        stale_ = false;
    }

    Source& source_;
    std::span<unsigned char> buffer_;
    Classifier classify_;
    unsigned char* limit_;
    const unsigned char* pageBase_ = nullptr;
    const unsigned char* pageEnd_ = nullptr;
    std::array<BlockMasks, kPageBlocks + 1> page_{};
    bool stale_ = true;      // the buffer was refilled since the block was classified
    bool exhausted_ = false; // a read has found no character left
};

} // namespace declsize::detail
