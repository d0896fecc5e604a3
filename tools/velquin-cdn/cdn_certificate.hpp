#pragma once
#include <string>

#include "core/error.hpp"

namespace velquin::cdn {

// A throw-away certificate authority and the server certificate it signed for "localhost" and
// 127.0.0.1; clients trust `caPem` (for the client: VELQUIN_EXTRA_CA_FILE).
struct CdnCertificates {
    std::string caPem;
    std::string serverCertificatePem;
    std::string serverKeyPem;
};

Result<CdnCertificates> makeCdnCertificates();

}  // namespace velquin::cdn
