// Every way a run of the common-subsequence finder can end. The layers below the program's
// frame report their failures as one of these; the frame turns each into its one console
// message (app/program.cpp).
#pragma once

namespace lcs {

// Each failure names what could not be had. `cannot_write_output` stays last: the frame's
// table of messages checks at compile time that it closes the list.
enum class Outcome {
    ok,
    cannot_open_input,
    no_memory_string1,
    no_memory_string2,
    no_memory_masks,
    no_memory_checkpoints,
    no_memory_block_rows,
    no_memory_key,
    cannot_write_output,
};

} // namespace lcs
