#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "server/server_error.hpp"

namespace velquin {

// The loopback server's certificate and private key, as PEM text.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// The build's pair when it names one; otherwise the pair kept in `dir`, made once per
// installation: a self-signed v3 certificate for CN localhost (SAN DNS localhost and IP
// 127.0.0.1, critical CA:TRUE, RSA 2048, SHA-256, 100 years) and its PKCS#8 key, mode 0600.
std::expected<TlsIdentity, ServerError> loadOrCreateTlsIdentity(const std::filesystem::path& dir);

// A new pair with the properties above.
std::expected<TlsIdentity, ServerError> generateTlsIdentity();

}  // namespace velquin
