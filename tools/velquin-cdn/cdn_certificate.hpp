#pragma once
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace velquin::cdn {

// A certificate authority of its own and the server certificate it signed for "localhost" and
// 127.0.0.1; clients trust `caPem` (for the client: VELQUIN_EXTRA_CA_FILE).
struct CdnCertificates {
    std::string caPem;
    std::string serverCertificatePem;
    std::string serverKeyPem;
};

Result<CdnCertificates> makeCdnCertificates();

// The certificates kept in `file` (made there, readable by the user alone, when it is missing,
// unreadable, not the user's own or close to its end): a client that trusts the authority goes
// on working across restarts of the CDN, its web views' exceptions for the server certificate
// included.
Result<CdnCertificates> keptCdnCertificates(const std::filesystem::path& file);

}  // namespace velquin::cdn
