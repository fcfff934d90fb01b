// The console messages of a program's outcomes, kept the same way in both programs: a table
// that pairs each outcome with its message, in the order of the enumeration, and that the
// program checks when it is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace batch {

template <class Outcome> struct OutcomeMessage {
    // (cppcheck takes the members for unused: only compile-time code reads them.)
    // cppcheck-suppress unusedStructMember
    Outcome outcome;
    // cppcheck-suppress unusedStructMember
    std::string_view message;
};

// Whether `table` is a table of messages: one entry per outcome, in the order of the
// enumeration, whose first outcome (0) is success, which has no message; every other message
// begins with a newline and differs from all the others.
template <class Outcome, std::size_t N>
constexpr bool IsMessageTable(const std::array<OutcomeMessage<Outcome>, N>& table) {
    for (std::size_t k = 0; k < N; ++k) {
        const std::string_view message = table[k].message;
        if (static_cast<std::size_t>(table[k].outcome) != k ||
            (k == 0 ? !message.empty() : !message.starts_with('\n'))) {
            return false;
        }
        for (std::size_t other = k + 1; other < N; ++other) {
            if (table[other].message == message) {
                return false;
            }
        }
    }
    return N > 0;
}

// The message of `outcome` in `table`: empty for success and for a value past the table's end.
template <class Outcome, std::size_t N>
constexpr std::string_view MessageIn(const std::array<OutcomeMessage<Outcome>, N>& table,
                                     Outcome outcome) {
    const auto at = static_cast<std::size_t>(outcome);
    return at < N ? table[at].message : std::string_view{};
}

} // namespace batch
