/*
 * Weighs a request's conditional header fields against a file's current ETag and modification
 * time. validatorsOf derives both from the file's stat data, and evaluateConditions decides
 * whether the request fails, needs no body, or goes ahead, and whether its Range may be honoured.
 * The tag conditions take precedence over their date counterparts, and If-Range is looked at only
 * once the others have let the request through. A null validators pointer stands for an answer
 * without validators: no tag or date can then match, but "*" still does.
 */
#include "server/detail/conditional_request.hpp"

#include <algorithm>
#include <charconv>

#include "server/detail/http_date.hpp"

namespace velquin::detail {

namespace {

void appendHex(std::string& out, std::uint64_t value) {
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr;
    out.append(digits, end);
}

// opaque points into the header field's text and is valid only as long as the request is.
struct EntityTag {
    bool weak = false;
    std::string_view opaque;  // with its quotes
};

// Walks a field's list of entity tags ("*" aside); a malformed element ends the list, as it
// can match nothing.
template <class Visit>
void forEachTag(std::string_view list, Visit visit) {
    // Visits tags until visit returns true. For W/"a", "b" it sees a weak "a", then a strong "b".
    // The search for the closing quote passes over commas, so a comma inside a tag does not split
    // it.
    std::size_t at = 0;
    for (;;) {
        while (at < list.size() && (list[at] == ' ' || list[at] == '\t' || list[at] == ',')) ++at;
        if (at >= list.size()) return;
        EntityTag tag;
        if (list.substr(at, 2) == "W/") {
            tag.weak = true;
            at += 2;
        }
        if (at >= list.size() || list[at] != '"') return;
        const std::size_t close = list.find('"', at + 1);
        if (close == std::string_view::npos) return;
        tag.opaque = list.substr(at, close - at + 1);
        at = close + 1;
        if (visit(tag)) return;
    }
}

bool isWildcard(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value == "*";
}

// Any field of that name lists a tag that matches; strong comparison unless `weak`.
bool anyTagMatches(const ServerRequest& request, http::field name, const Validators* validators, bool weak) {
    bool matched = false;
    for (auto [it, end] = request.equal_range(name); it != end && !matched; ++it) {
        // The wildcard asks only whether a representation exists, so it is tested before the
        // validators are needed.
        if (isWildcard(it->value())) return true;
        if (validators == nullptr) continue;
        forEachTag(it->value(), [&](const EntityTag& tag) {
            // Set anew for each tag; returning it stops the walk at the first match, so a later
            // tag cannot overwrite a true.
            matched = (weak || !tag.weak) && tag.opaque == validators->etag;
            return matched;
        });
    }
    return matched;
}

std::optional<std::string_view> single(const ServerRequest& request, http::field name) {
    const auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    return it->value();
}

// An If-Range matches only the current representation, compared strongly: its ETag, or a date
// equal to its Last-Modified.
bool ifRangeMatches(std::string_view value, const Validators* validators) {
    if (validators == nullptr) return false;
    if (value.starts_with("W/")) return false;
    // The stored ETag includes its quotes, so the value is compared whole, quotes and all.
    if (value.starts_with('"')) return value == validators->etag;
    const auto date = parseHttpDate(value);
    // Equality is required, not "no newer than": a file put back to an older date is also a
    // different one, and joining its bytes to an earlier part would mix two versions.
    return date && *date == validators->lastModified;
}

}  // namespace

Validators validatorsOf(const struct stat& st, std::time_t now) {
    Validators v;
    v.etag.reserve(48);
    // Inode, size and modification time in nanoseconds, in hex: inode 255, size 4096 and a time of
    // exactly one second give "ff-1000-3b9aca00". A change to any of the three changes the tag.
    v.etag.push_back('"');
    appendHex(v.etag, static_cast<std::uint64_t>(st.st_ino));
    v.etag.push_back('-');
    appendHex(v.etag, static_cast<std::uint64_t>(st.st_size));
    v.etag.push_back('-');
    appendHex(v.etag, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                          static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    v.etag.push_back('"');
    // A file dated in the future is reported as modified now, so Last-Modified never lies ahead of
    // the answer.
    v.lastModified = std::min<std::time_t>(st.st_mtim.tv_sec, now);
    return v;
}

ConditionOutcome evaluateConditions(const ServerRequest& request, const Validators* validators) {
    using Kind = ConditionOutcome::Kind;
    const bool safe = request.method() == http::verb::get || request.method() == http::verb::head;
    ConditionOutcome outcome;
    // When If-Match is present, If-Unmodified-Since is ignored, even if the tags matched. A date
    // that cannot be parsed counts as no condition.
    if (request.count(http::field::if_match) > 0) {
        if (!anyTagMatches(request, http::field::if_match, validators, false))
            return {Kind::preconditionFailed, true};
    } else if (const auto since = single(request, http::field::if_unmodified_since); since && validators) {
        const auto date = parseHttpDate(*since);
        if (date && validators->lastModified > *date) return {Kind::preconditionFailed, true};
    }
    // Weak comparison is enough here, unlike for If-Match. A match means 304 for GET and HEAD, but
    // a failed precondition for other methods, which would otherwise act on a file the sender
    // expected not to exist or to differ.
    if (request.count(http::field::if_none_match) > 0) {
        if (anyTagMatches(request, http::field::if_none_match, validators, true))
            return {safe ? Kind::notModified : Kind::preconditionFailed, true};
    } else if (const auto since = single(request, http::field::if_modified_since);
               since && safe && validators) {
        const auto date = parseHttpDate(*since);
        if (date && validators->lastModified <= *date) return {Kind::notModified, true};
    }
    // A stale If-Range is not a failure: it only turns the Range off, so that the client gets the
    // whole file instead of a part that does not fit what it holds.
    if (const auto ifRange = single(request, http::field::if_range);
        ifRange && safe && request.count(http::field::range) > 0)
        outcome.rangeAllowed = ifRangeMatches(*ifRange, validators);
    return outcome;
}

}  // namespace velquin::detail
