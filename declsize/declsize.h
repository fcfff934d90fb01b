// The declaration size counter: reads C-like text from "Input.TXT", adds up the storage in
// bytes of the declarations that follow its type keywords and size modifiers, traces the
// modifier additions on the console and writes the total to "Output.TXT". The program's
// `main` only calls RunProgram; the counting itself is public so that tests and fuzz targets
// can feed it any bytes through any buffer size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace declsize {

// The program's name, as its messages give it.
constexpr std::string_view kProgramName = "declsize";

// How much of "Input.TXT" the program reads at a time, in bytes.
constexpr std::size_t kInputBufferSize = std::size_t{1} << 17;

// Every way a run can end. Each failure has exactly one console message, all different
// (MessageFor's table checks it at compile time; `no_memory` stays last).
enum class Outcome {
    ok,
    cannot_open_input,   // "Input.TXT" is missing, is not a file, or a read failed
    total_too_large,     // a bracket number, a count or the total left the signed 64-bit range
    cannot_write_output, // "Output.TXT" could not be written and put into place
    no_memory,           // CountDeclarations could not hold its buffer or the trace
};

// The console message for a failure; it begins with a newline. Empty for `ok`, and for a
// value past the last Outcome, so that every message can be listed in turn.
std::string_view MessageFor(Outcome outcome);

// What one scan of an input produced.
struct Count {
    Outcome outcome = Outcome::ok; // ok, total_too_large or no_memory
    std::int64_t total = 0;        // the total in bytes; meaningful only when outcome is ok
    std::string trace;             // every "\nAdding N" line, in order, up to any failure
};

// The ways the scanner can classify its input 64 bytes at a time: every build has the
// portable one; a build for x86 with SSE2 (every x86-64 build) has SSE2 and AVX2 too, with
// any compiler and optimisation, and runs AVX2 only where the processor has it.
enum class BackEnd { portable, sse2, avx2 };

// The back ends this build can run on this processor, the one the program uses first.
std::vector<BackEnd> BackEnds();

// Scans `input`, the raw bytes of an input file, as the program does: CR bytes are dropped,
// a Ctrl-Z byte ends the input. The bytes reach the scanner `buffer_size` at a time (0 is
// taken as 1); the result does not depend on it. Never throws: running out of memory for the
// buffer or the trace gives no_memory.
Count CountDeclarations(std::string_view input, std::size_t buffer_size);

// The same through the given back end, which must be one of BackEnds().
Count CountDeclarations(std::string_view input, std::size_t buffer_size, BackEnd backEnd);

// Writes `total` in decimal, with no line end, to "Output.TXT" in the current folder,
// through a file of its own that takes its place once complete: an earlier "Output.TXT" is
// either replaced whole or left as it was. Makes no heap allocation of its own.
Outcome WriteOutput(std::int64_t total);

// The whole run: read "Input.TXT", print the trace and the total, write "Output.TXT".
// Prints the message of a failure. Returns the process exit status: 0 after a complete run,
// 1 when "Output.TXT" was written but standard output failed (standard error says why), 255
// after a failure.
int RunProgram();

} // namespace declsize
