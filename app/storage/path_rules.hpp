#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Every UTF-16 code unit that is not an ASCII letter, digit, "_" or "-" becomes "_" (so a
// character outside the Basic Multilingual Plane becomes "__"). Undecodable bytes count one each.
std::string sanitiseSegment(std::string_view segment);

// The text split at every "/", empty segments included.
std::vector<std::string_view> splitSegments(std::string_view path);

}  // namespace velquin
