#include "tools/log_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/atomic_file.hpp"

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
    for (const auto& name : names) {
        zip_stat_t st;
        if (zip_stat(zip.get(), name.c_str(), 0, &st) != 0) return "cannot read " + name;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip.get(), name.c_str(), 0),
                                                                &zip_fclose);
        if (!file) return "cannot read " + name;
        std::string stored(st.size, '\0');
        if (zip_fread(file.get(), stored.data(), st.size) != static_cast<zip_int64_t>(st.size))
            return "cannot read " + name;
        visit(name, stored);
    }
    return {};
}

}  // namespace

std::string visitLogParts(const fs::path& source, const PartVisitor& visit) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        if (source.extension() == ".zip") return visitArchive(source, visit);
        const auto stored = readWholeFile(source);
        if (!stored) return "cannot read " + source.string() + ": " + stored.error().message();
        visit(source.filename().string(), *stored);
        return {};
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
    for (const auto& name : names) {
        const auto stored = readWholeFile(source / name);
        if (!stored) return "cannot read " + name + ": " + stored.error().message();
        visit(name, *stored);
    }
    return {};
}

}  // namespace velquin
