// Fuzz target for the declaration size counter, fed arbitrary bytes as the content of
// "Input.TXT". Whatever buffer size the scanner reads through, from one byte to the largest size,
// and whichever back end classifies its blocks, it must give the same outcome, trace and total
// as the plain one-character-at-a-time reading of the rules; every trace line must have the
// "\nAdding N" form; and a total must be exactly the traced additions plus the untraced ones (each
// declaration's own bytes). A hang shows as a timeout of the fuzzer.
#include "declsize.h"
#include "declsize_reference.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The sum of the amounts of a trace, each line checked for its form on the way.
std::int64_t TracedSum(std::string_view trace) {
    constexpr std::string_view kLine = "\nAdding ";
    std::int64_t sum = 0;
    while (!trace.empty()) {
        Require(trace.starts_with(kLine), "a trace line begins with \"\\nAdding \"");
        trace.remove_prefix(kLine.size());
        std::int64_t amount = 0;
        const auto [end, error] =
            std::from_chars(trace.data(), trace.data() + trace.size(), amount);
        Require(error == std::errc() && amount >= 0, "a trace line ends with an amount");
        Require(!__builtin_add_overflow(sum, amount, &sum), "the traced amounts fit");
        trace.remove_prefix(static_cast<std::size_t>(end - trace.data()));
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    reference::PlainReading reading(input);
    const declsize::Count expected = reading.Run();

    static const std::vector<declsize::BackEnd> backEnds = declsize::BackEnds();
    for (const declsize::BackEnd backEnd : backEnds) {
        for (const std::size_t buffer_size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{63},
              std::size_t{64}, std::size_t{65}, std::size_t{4096}, size + 1,
              std::numeric_limits<std::size_t>::max()}) {
            const declsize::Count got = declsize::CountDeclarations(input, buffer_size, backEnd);
            Require(got.outcome == expected.outcome, "the outcome is the plain reading's");
            Require(got.trace == expected.trace, "the trace is the plain reading's");
            if (expected.outcome == declsize::Outcome::ok) {
                Require(got.total == expected.total, "the total is the plain reading's");
            }
        }
    }
    if (expected.outcome == declsize::Outcome::ok) {
        std::int64_t sum = 0;
        Require(!__builtin_add_overflow(TracedSum(expected.trace), reading.untraced(), &sum) &&
                    sum == expected.total,
                "the total is the traced plus the untraced additions");
    } else {
        Require(expected.outcome == declsize::Outcome::total_too_large,
                "a scan fails only on a total too large");
        TracedSum(expected.trace);
    }
    return 0;
}
