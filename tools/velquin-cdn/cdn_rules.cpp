/*
 * Parses the rules file into a list in file order and folds the entries that match a path into one
 * PathRule. Each lookup first compares the file's time and size with those of the last load and
 * parses again when either differs. The list and both stamps are shared between threads, so
 * checking, loading and matching happen under one lock.
 */
#include "tools/velquin-cdn/cdn_rules.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

namespace velquin::cdn {

namespace fs = std::filesystem;

// The caller must hold mutex_ and have checked that file_ is set. A file that can't be examined
// counts as having no rules.
void CdnRules::reloadIfChanged() {
    std::error_code ec;
    const auto stamp = fs::last_write_time(*file_, ec);
    const auto size = ec ? 0 : fs::file_size(*file_, ec);
    if (ec) {
        rules_.clear();
        return;
    }
    if (stamp == loadedAt_ && size == loadedSize_) return;
    loadedAt_ = stamp;
    loadedSize_ = size;
    rules_.clear();
    std::ifstream in(*file_);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string path, kind;
        if (!(words >> path >> kind) || path.starts_with('#')) continue;
        // The entry is added before its kind is known; a line that is then ignored leaves an empty
        // rule, which changes nothing in lookup.
        auto& rule = rules_.emplace_back(path, PathRule{}).second;
        long value = 0;
        if (kind == "status" && words >> value)
            rule.status = static_cast<int>(value);
        else if (kind == "delay" && words >> value)
            rule.delay = std::chrono::milliseconds(value);
        else if (kind == "broken")
            rule.broken = true;
        else if (kind == "no-etag")
            rule.noEtag = true;
        else if (std::string location; kind == "redirect" && words >> location)
            rule.redirect = location;
        else
            std::cerr << "velquin-cdn: ignoring rule: " << line << '\n';
    }
}

PathRule CdnRules::lookup(std::string_view path) {
    if (!file_) return {};
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    PathRule merged;
    for (const auto& [pattern, rule] : rules_) {
        if (pattern != "*" && pattern != path) continue;
        // Later lines win: "* status 500" followed by "/a status 200" gives 200 for /a, the
        // reverse order gives 500. Flags only add up, and a delay of 0 doesn't cancel an earlier
        // one.
        if (rule.status) merged.status = rule.status;
        if (rule.delay.count() > 0) merged.delay = rule.delay;
        merged.broken |= rule.broken;
        merged.noEtag |= rule.noEtag;
        if (rule.redirect) merged.redirect = rule.redirect;
    }
    return merged;
}

}  // namespace velquin::cdn
