/*
 * Decides whether a bundle archive may be used, by joining a minisign check with two facts from
 * the trusted comment: which entry it was signed for, and when. The comment of a new archive is
 * parsed only after its signature has held. The first failed check ends the work with its own
 * error, and a comment that passes is handed back so that the caller can record it for the next
 * comparison.
 */
#include "sdk/detail/bundle_signature.hpp"

#include <charconv>

namespace velquin::detail {

// "name=portal timestamp=1700" is cut at the space into two tokens; the second finds no further
// space, which empties the rest and ends the loop. Two spaces in a row give an empty token,
// skipped for want of "=". Unknown keys are ignored.
std::optional<BundleStamp> BundleStamp::parse(std::string_view comment) {
    std::optional<std::string> name;
    std::optional<std::int64_t> timestamp;
    while (!comment.empty()) {
        const std::size_t end = comment.find(' ');
        const std::string_view token = comment.substr(0, end);
        comment = end == std::string_view::npos ? std::string_view() : comment.substr(end + 1);
        // Only the first "=" divides, so a value may hold more of them: "name=a=b" gives the name
        // "a=b".
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) continue;  // a word of minisign's own comment, say
        const std::string_view key = token.substr(0, equals);
        const std::string_view value = token.substr(equals + 1);
        if (key == "name") {
            if (name) return std::nullopt;
            name = std::string(value);
        } else if (key == "timestamp") {
            std::int64_t number = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            // from_chars stops at the first character that is no digit: "12x" gives 12 with ptr
            // short of the end, which only the ptr test catches. Overflow shows in ec.
            if (timestamp || value.empty() || ec != std::errc() || ptr != value.data() + value.size() ||
                number < 0)
                return std::nullopt;
            timestamp = number;
        }
    }
    if (!name || !timestamp) return std::nullopt;
    return BundleStamp{std::move(*name), *timestamp};
}

// With 100 installed, a stamp of 99 is refused and 100 passes, so the same bundle can be installed
// again. Without a known timestamp the age is not compared.
Result<std::string> checkBundleSignature(const BundleTrust& trust, const std::filesystem::path& archive,
                                         std::string_view signatureText, const std::string& entryId,
                                         std::optional<std::int64_t> installed) {
    auto comment = verifyMinisign(trust.keys, archive, signatureText);
    if (!comment) return fail(std::move(comment.error().text));
    const auto stamp = BundleStamp::parse(*comment);
    if (!stamp) return fail("trusted comment without name and timestamp: " + *comment);
    // A signature for another entry would let one bundle stand in for another.
    if (stamp->name != entryId) return fail("signed for \"" + stamp->name + "\", not \"" + entryId + "\"");
    // An older signed bundle replayed by the CDN would bring back what a newer one fixed.
    if (installed && stamp->timestamp < *installed)
        return fail("timestamp " + std::to_string(stamp->timestamp) +
                    " is older than the installed bundle's " + std::to_string(*installed));
    return std::move(*comment);
}

}  // namespace velquin::detail
