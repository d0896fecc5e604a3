#pragma once
#include <expected>
#include <string>

namespace velquin::cdn {

// A throw-away certificate authority and the server certificate it signed for "localhost" and
// 127.0.0.1; clients trust `caPem` (for the client: VELQUIN_EXTRA_CA_FILE).
struct CdnCertificates {
    std::string caPem;
    std::string serverCertificatePem;
    std::string serverKeyPem;
};

std::expected<CdnCertificates, std::string> makeCdnCertificates();

}  // namespace velquin::cdn
