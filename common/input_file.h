// "Input.TXT", the file both programs read: opened for its raw bytes, closed when the handle
// goes.
#pragma once

#include <cstdio>
#include <memory>

namespace batch {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// "Input.TXT" in the current folder, or null (errno says why) when it cannot be opened.
inline InputFile OpenInput() {
    return InputFile(std::fopen("Input.TXT", "rb"));
}

} // namespace batch
