// The yardstick for `new`'s own report: only the length of a longest common subsequence, by
// one forward pass of the same word kernel on one thread, with nothing cut off the lines
// first, no checkpoints and no walk. Reads "Input.TXT" as `new` does and writes the length
// to "Output.TXT".
#include "NEW.h"
#include "kernel.h"
#include "match_tables.h"

#include <array>
#include <bit>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

int main() {
    std::string S1;
    std::string S2;
    if (const lcs::Outcome read = lcs::GetInputs(S1, S2); read != lcs::Outcome::ok) {
        std::fputs(lcs::MessageFor(read).data(), stdout);
        return 255;
    }
    lcs::MatchMasks masks;
    if (lcs::GetCommons(S1, S2, masks) != lcs::Outcome::ok) {
        return 255;
    }
    std::vector<lcs::Word> row(masks.words, ~lcs::Word{0});
    std::array<const lcs::Word*, lcs::kFusedSteps> pending{};
    std::size_t count = 0;
    auto sweep = [&] {
        lcs::Carries carries{};
        lcs::SweepSome<false>(row.data(), row.data(), 0, std::span(pending).first(count),
                              row.size(), carries);
        count = 0;
    };
    for (auto c = S1.rbegin(); c != S1.rend(); ++c) {
        pending[count++] = masks.For(static_cast<unsigned char>(*c));
        if (count == lcs::kFusedSteps) {
            sweep();
        }
    }
    sweep();
    std::size_t set = 0;
    for (std::size_t w = 0; w < row.size(); ++w) {
        lcs::Word bits = row[w];
        if (w + 1 == row.size() && S2.size() % lcs::kWordBits != 0) {
            bits |= ~lcs::Word{0} << (S2.size() % lcs::kWordBits);
        }
        set += static_cast<std::size_t>(std::popcount(bits));
    }
    const std::string length = std::to_string(row.size() * lcs::kWordBits - set);
    return lcs::WriteOutput(length) == lcs::Outcome::ok ? 0 : 255;
}
