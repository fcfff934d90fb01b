// Standard output with every write checked.
//
// Text is gathered in a buffer of 64 KiB and written when the buffer is full and at the end,
// where standard output is also closed, since a file system may report a failed write only
// then. A failure (a full disk, a closed pipe, a closed descriptor) does not stop the work:
// the rest of the text is dropped, the first error is kept, and at the end the program says
// on standard error that its standard output is incomplete.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace batch {

class Console {
  public:
    void Write(std::string_view text);

    // Writes text made in place by `make`, which is given room for `most` bytes (at most the
    // buffer's size) and returns how many it used. Spares a long trace a copy per line.
    template <class Make> void WriteMade(std::size_t most, Make&& make) {
        if (buffer_.size() - used_ < most) {
            Flush();
        }
        used_ += make(buffer_.data() + used_);
    }

    // Writes out what is buffered and closes standard output. Returns false when any write
    // or the close failed.
    [[nodiscard]] bool Finish();

    // The error of the first write that failed, 0 while none has.
    [[nodiscard]] int error() const { return error_; }

  private:
    void Flush();
    void Put(std::string_view text);

    std::array<char, std::size_t{1} << 16> buffer_{};
    std::size_t used_ = 0;
    int error_ = 0;
};

// Finishes the console and gives the exit status of a run: failure when the run failed,
// otherwise done, or console-incomplete when standard output failed. A console failure is
// reported on standard error in either case.
int FinishRun(Console& console, std::string_view program, bool completed);

// Puts /dev/null, opened for reading only, in place of each standard descriptor (input,
// output, error) that is closed, so that no file the program opens takes its number: a
// write meant for a closed standard output must fail, not land in "Output.TXT". Writes to
// such a descriptor fail with EBADF, as they would have.
void ReserveStandardDescriptors();

} // namespace batch
