#pragma once
#include <filesystem>

namespace velquin {

// The path with "." and ".." resolved, repeated and trailing separators dropped; links are not
// looked at.
std::filesystem::path normalisedPath(const std::filesystem::path& path);

// Whether `path` (normalised) is `base` (normalised) or lies below it, by whole components;
// false for an empty base.
bool isSameOrInside(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace velquin
