#include "tools/log_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/atomic_file.hpp"
#include "log/log_part.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// Sort key of "YYMMDD/aN.bin": the day, then N as a number (a10 after a9).
std::tuple<std::string, long, std::string> partOrder(const std::string& name) {
    const auto slash = name.rfind('/');
    const std::string day = slash == std::string::npos ? "" : name.substr(0, slash);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    long number = -1;
    if (file.size() > 5 && file.starts_with("a") && file.ends_with(".bin"))
        number = std::strtol(file.c_str() + 1, nullptr, 10);
    return {day, number, file};
}

bool isPartName(const std::string& file) {
    return file.starts_with("a") && file.ends_with(".bin");
}

// A crafted archive or part must not make the reader allocate what it claims: sizes are checked
// before reading, and an archive entry is read in chunks and counted, whatever its header says.
constexpr std::size_t maxPart = log_part::maxPartBytes;

std::string tooLarge(const std::string& name) {
    return name + ": larger than " + std::to_string(maxPart >> 20) + " MiB, not a log part";
}

// Joins the problems of single parts; the other parts are read all the same.
void note(std::string& problems, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
}

std::optional<std::string> readEntry(zip_t* zip, const std::string& name, std::string& problems) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip, name.c_str(), 0), &zip_fclose);
    if (!file) {
        note(problems, "cannot read " + name);
        return std::nullopt;
    }
    std::string stored;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            note(problems, "cannot read " + name);
            return std::nullopt;
        }
        if (n == 0) return stored;
        if (stored.size() + static_cast<std::size_t>(n) > maxPart) {
            note(problems, tooLarge(name));
            return std::nullopt;
        }
        stored.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string visitArchive(const fs::path& source, const PartVisitor& visit) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(source.c_str(), ZIP_RDONLY, &error),
                                                       &zip_discard);
    if (!zip) return "cannot open archive " + source.string();
    std::vector<std::string> names;
    const auto count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr && isPartName(fs::path(name).filename().string())) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return partOrder(a) < partOrder(b); });
    std::string problems;
    for (const auto& name : names)
        if (const auto stored = readEntry(zip.get(), name, problems)) visit(name, *stored);
    return problems;
}

std::optional<std::string> readPartFile(const fs::path& file, const std::string& name,
                                        std::string& problems) {
    // Only a regular file has a size to check first; anything else (a pipe, a device) is no part.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        note(problems, "cannot read " + name + ": " + ec.message());
        return std::nullopt;
    }
    if (size > maxPart) {
        note(problems, tooLarge(name));
        return std::nullopt;
    }
    auto stored = readWholeFile(file);
    if (!stored) {
        note(problems, "cannot read " + name + ": " + stored.error().message());
        return std::nullopt;
    }
    // Grown since it was measured: still refused.
    if (stored->size() > maxPart) {
        note(problems, tooLarge(name));
        return std::nullopt;
    }
    return std::move(*stored);
}

}  // namespace

std::string visitLogParts(const fs::path& source, const PartVisitor& visit) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        if (source.extension() == ".zip") return visitArchive(source, visit);
        std::string problems;
        if (const auto stored = readPartFile(source, source.string(), problems))
            visit(source.filename().string(), *stored);
        return problems;
    }
    // A log directory holds day directories; a day directory holds parts.
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() > 1) continue;
        if (it->is_regular_file() && isPartName(it->path().filename().string()))
            names.push_back(it->path().lexically_relative(source).generic_string());
    }
    if (ec) return "cannot list " + source.string() + ": " + ec.message();
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return partOrder(a) < partOrder(b); });
    std::string problems;
    for (const auto& name : names)
        if (const auto stored = readPartFile(source / name, name, problems)) visit(name, *stored);
    return problems;
}

}  // namespace velquin
