// The input as the readers see it: raw bytes from a source, in one buffer that ends in a
// Ctrl-Z sentinel, read one character at a time where a reader must (CR bytes are not
// characters; a Ctrl-Z ends the input), or classified 64 bytes at a time.
#pragma once

#include "classify.h"
#include "declsize.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace declsize::detail {

// Bytes the buffer holds beyond its input: the sentinel, and room to classify a block of 64
// bytes or load 8 bytes at any place up to it.
constexpr std::size_t kBufferPadding = 80;

using Classifier = BlockMasks (*)(const unsigned char*);

inline BlockMasks ClassifyPortable(const unsigned char* p) {
    return Classify<Portable>(p);
}

#if DECLSIZE_X86
inline BlockMasks ClassifySse2(const unsigned char* p) {
    return Classify<Sse2>(p);
}
__attribute__((target("avx2"), flatten)) inline BlockMasks ClassifyAvx2(const unsigned char* p) {
    return Classify<Avx2>(p);
}
#endif

// Whether this build and this processor can run `backEnd`.
inline bool Available(BackEnd backEnd) {
#if DECLSIZE_X86
    return backEnd != BackEnd::avx2 || __builtin_cpu_supports("avx2");
#else
    return backEnd == BackEnd::portable;
#endif
}

inline Classifier ClassifierOf(BackEnd backEnd) {
#if DECLSIZE_X86
    if (backEnd == BackEnd::avx2 && Available(backEnd)) {
        return ClassifyAvx2;
    }
    if (backEnd != BackEnd::portable) {
        return ClassifySse2;
    }
#endif
    (void)backEnd;
    return ClassifyPortable;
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

    // Called when a reader has just taken a Ctrl-Z. If it was the sentinel, refills the
    // buffer; returns true when there is more input to read. Once the input is exhausted
    // every later read lands on the sentinel again and comes back here.
    bool Continue() {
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

    // Takes the next character, or returns -1 when none is left.
    int Get() {
        const int c = Peek();
        if (c >= 0) {
            ++at;
        }
        return c;
    }

    // -- Blocks. The current block is the 64 bytes from `base`; a reader moves its cursor
    // `at` through it and on to the next block, which begins wherever the cursor then is.

    // The masks of the current block, classified when the cursor has left the last one.
    const BlockMasks& Block() {
        if (stale_ || at - base_ >= static_cast<std::ptrdiff_t>(kBlock)) {
            base_ = at;
            masks_ = classify_(base_);
            stale_ = false;
            const std::uint64_t end = masks_.ends & (~masks_.ends + 1);
            end_ = end == 0 ? 64U : static_cast<unsigned>(std::countr_zero(end));
        }
        return masks_;
    }

    // The place of the cursor in the current block, and of its first Ctrl-Z (64 if none):
    // the readers act on the bits from the one to the other.
    [[nodiscard]] unsigned Offset() const { return static_cast<unsigned>(at - base_); }
    [[nodiscard]] unsigned End() const { return end_; }
    [[nodiscard]] const unsigned char* Byte(unsigned offset) const { return base_ + offset; }

    // Moves the cursor past the rest of the current block: to its end, or past its Ctrl-Z.
    // Returns false when the input is exhausted.
    bool Pass() {
        at = base_ + end_;
        if (end_ == kBlock) {
            return true;
        }
        ++at;
        return Continue();
    }

  private:
    Source& source_;
    std::span<unsigned char> buffer_;
    Classifier classify_;
    unsigned char* limit_;
    const unsigned char* base_ = nullptr;
    BlockMasks masks_;
    unsigned end_ = 0;
    bool stale_ = true;      // the buffer was refilled since the block was classified
    bool exhausted_ = false; // a read has found no character left
};

} // namespace declsize::detail
