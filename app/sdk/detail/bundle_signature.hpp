#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "sdk/bundle_trust.hpp"

namespace velquin::detail {

// The trusted comment of a bundle signature: "name=<entry id> timestamp=<unix seconds>".
struct BundleStamp {
    std::string name;
    std::int64_t timestamp = 0;

    // nullopt unless both fields are there, once each, and the timestamp is a plain number.
    static std::optional<BundleStamp> parse(std::string_view trustedComment);
};

// Checks `archive` against its `.minisig` text: the signature (a trusted key, the archive, the
// trusted comment), then that it was signed for `entryId`, then that it is not older than the
// bundle installed now (`installed`, when one is known). Returns the verified trusted comment;
// the error names the check that failed. Any thread: it reads only the archive.
Result<std::string> checkBundleSignature(const BundleTrust& trust, const std::filesystem::path& archive,
                                         std::string_view signatureText, const std::string& entryId,
                                         std::optional<std::int64_t> installed);

}  // namespace velquin::detail
