#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velquin {

// A file operation that failed: the system's code, on which callers branch, and the text that
// names the operation and the path, which callers show or log as it is.
struct FileError {
    std::error_code code;
    std::string text;
};

// The text the standard library gives a filesystem_error made of these parts (the wording the
// log has always carried for a failed start), without throwing one.
std::string filesystemErrorText(std::string_view what, const std::filesystem::path& path, std::error_code ec);
std::string filesystemErrorText(std::string_view what, std::error_code ec);

}  // namespace velquin
