// The exit statuses both programs end with.
#pragma once

namespace batch {

// The run is complete: "Output.TXT" is written and everything meant for the console got there.
inline constexpr int kStatusDone = 0;
// "Output.TXT" is written, but standard output failed, so the console output is incomplete.
inline constexpr int kStatusConsoleIncomplete = 1;
// The command line was wrong; nothing was read or written.
inline constexpr int kStatusUsage = 2;
// The run failed; an earlier "Output.TXT" is left as it was.
inline constexpr int kStatusFailure = 255;

} // namespace batch
