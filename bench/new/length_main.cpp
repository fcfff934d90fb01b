// The yardstick for `new`'s own report: only the length of a longest common subsequence, by
// one forward pass of the same word kernel on one thread, with nothing cut off the lines
// first, no checkpoints and no walk. Reads "Input.TXT" as `new` does and writes the length
// to "Output.TXT".
#include "app/program.h"
#include "kernel/kernel.h"
#include "rows/match_masks.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

int main() {
    return lcs::RunWith([](std::string_view S1, std::string_view S2, std::string& Key) {
        lcs::MatchMasks masks;
        if (const lcs::Outcome made = lcs::BuildMatchMasks(S1, S2, masks);
            made != lcs::Outcome::ok) {
            return made;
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
        Key = std::to_string(lcs::ClearBitsBelow(row, S2.size()));
        return lcs::Outcome::ok;
    });
}
