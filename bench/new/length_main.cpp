// The yardstick for `new`'s own report: only the length of a longest common subsequence, by
// one forward pass of the same row pass and word kernel on one thread, with nothing cut off the
// lines first, no checkpoints and no walk. Reads "Input.TXT" as `new` does and writes the
// length to "Output.TXT".
#include "app/program.h"
#include "base/byte_counts.h"
#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/match_masks.h"
#include "rows/row_pass.h"

#include <string>
#include <string_view>
#include <vector>

int main() {
    return lcs::RunWith([](std::string_view S1, std::string_view S2, std::string& Key) {
        const lcs::ByteSlots slots(lcs::CountBytes(S1), lcs::CountBytes(S2));
        const lcs::KernelVariant& kernel = lcs::ChosenKernel();
        lcs::MatchMasks masks;
        if (const lcs::Outcome made = lcs::BuildWholeRowMasks(kernel, S2, slots, masks);
            made != lcs::Outcome::ok) {
            return made;
        }
        std::vector<lcs::Word> row(lcs::WordsFor(S2.size()), ~lcs::Word{0});
        const lcs::BandGeometry whole_rows = lcs::BandGeometry::WholeRows(S1.size(), S2.size());
        lcs::RowPass pass;
        pass.S1 = S1;
        pass.slots = &slots;
        pass.masks = &masks;
        pass.kernel = &kernel;
        pass.band = &whole_rows;
        pass.end = row.size();
        pass.row = {row.data(), 0};
        lcs::RunRowPass(pass, 0, S1.size());
        Key = std::to_string(lcs::ClearBitsBelow(row, S2.size()));
        return lcs::Outcome::ok;
    });
}
