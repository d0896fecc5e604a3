/*
 * Turns the page's loosely typed importance into the enum, and the enum into a desktop priority.
 * Input that fits neither an integer nor a word falls through to high instead of failing, so
 * callers have no error to handle.
 */
#include "notifications/importance.hpp"

#include <array>
#include <cstdint>

#include "core/ascii.hpp"

namespace velquin {

namespace {

// Positions are the enum's values, used in both directions: "default" is at 3, which is
// Importance::normal.
constexpr std::array<std::string_view, 6> names = {"none", "min", "low", "default", "high", "max"};

}  // namespace

Importance importanceOf(const Json* given) {
    if (given == nullptr) return Importance::high;
    // 5 gives max, while 6 and -1 give high. A number written as 3.0 is not an integer and gives
    // high too.
    if (given->is_number_integer()) {
        // Large unsigned values would wrap as signed ones: compare them as they are.
        const bool known = given->is_number_unsigned() ? given->get<std::uint64_t>() < names.size()
                                                       : given->get<std::int64_t>() >= 0 &&
                                                             given->get<std::int64_t>() < std::int64_t{6};
        return known ? static_cast<Importance>(given->get<std::int64_t>()) : Importance::high;
    }
    if (given->is_string()) {
        const std::string word = asciiLower(given->get<std::string>());
        for (std::size_t i = 0; i < names.size(); ++i)
            if (word == names[i]) return static_cast<Importance>(i);
    }
    return Importance::high;
}

std::string_view importanceName(Importance importance) {
    return names[static_cast<std::size_t>(importance)];
}

NotificationPriority priorityOf(Importance importance) {
    switch (importance) {
        case Importance::none:
        case Importance::min:
        case Importance::low:
            return NotificationPriority::low;
        case Importance::normal:
            return NotificationPriority::normal;
        case Importance::high:
        case Importance::max:
            return NotificationPriority::high;
    }
    // Reached only by a value outside the enum.
    return NotificationPriority::high;
}

}  // namespace velquin
