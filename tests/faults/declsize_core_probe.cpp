// Test-only: the declaration counter's core, run once the way a caller runs it, so that the
// allocation fault shim can fail each allocation it makes. Reads "Input.TXT" into a static
// buffer (the probe itself allocates nothing), scans it through a 64-byte buffer, prints the
// trace and then the total or the failure message, and exits 0 or 255. It writes no file.
#include "declsize.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace {
std::array<char, 1 << 20> input;
} // namespace

int main() {
    std::FILE* file = std::fopen("Input.TXT", "rb");
    if (file == nullptr) {
        return 2;
    }
    const std::size_t size = std::fread(input.data(), 1, input.size(), file);
    std::fclose(file);
    const declsize::Count count = declsize::CountDeclarations({input.data(), size}, 64);
    std::fwrite(count.trace.data(), 1, count.trace.size(), stdout);
    if (count.outcome == declsize::Outcome::ok) {
        std::printf("\n%lld", static_cast<long long>(count.total));
        return 0;
    }
    const std::string_view message = declsize::MessageFor(count.outcome);
    std::fwrite(message.data(), 1, message.size(), stdout);
    return 255;
}
