/*
 * Formats failure texts by building a filesystem_error and taking its what(), with the path
 * included where the caller has one.
 */
#include "core/file_error.hpp"

namespace velquin {

std::string filesystemErrorText(std::string_view what, const std::filesystem::path& path,
                                std::error_code ec) {
    return std::filesystem::filesystem_error(std::string(what), path, ec).what();
}

std::string filesystemErrorText(std::string_view what, std::error_code ec) {
    return std::filesystem::filesystem_error(std::string(what), ec).what();
}

}  // namespace velquin
