/*
 * Supplies the PEM certificate and key for TLS on localhost, from the first source that applies:
 * files named by the build, a pair already in the directory, or a newly generated one. Generation
 * works only in memory on OpenSSL objects held by owning wrappers, so an early return frees them;
 * the loader does the disk work. Failures come back as identity errors carrying text.
 */
#include "server/tls_identity.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "core/atomic_file.hpp"
#include "core/own_file.hpp"
#include "core/private_dir.hpp"
#include "crypto/openssl_util.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

template <class T, void (*Free)(T*)>
using Owned = OpenSslOwned<T, Free>;

// X509_add_ext stores its own copy, so the wrapper still frees this one; -1 appends it after the
// extensions already there.
bool addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

std::unexpected<ServerError> identityError(std::string text) {
    return std::unexpected(ServerError{ServerError::Kind::identity, std::move(text)});
}

}  // namespace

std::expected<TlsIdentity, ServerError> generateTlsIdentity() {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
    if (!key) return identityError(lastOpenSslError("RSA key generation failed"));
    Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    // A random serial: browsers remember certificates by issuer and serial.
    Owned<BIGNUM, BN_free> serial(BN_new());
    BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Offset 0 seconds from now: valid from the moment it is made.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // 36525 days is 100 × 365.25, so leap days are counted in.
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 36525, 0, nullptr);  // 100 years
    X509_set_pubkey(cert.get(), key.get());
    // Points into the certificate, which keeps ownership: entries added here change the subject
    // directly, and nothing is freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Copies the name, so the CN has to be in it by now; issuer equal to subject is what makes the
    // certificate self-issued.
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject. The key identifiers are worked out from it, so
    // its public key must already be set.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Order matters: the authority key identifier is taken from the issuer's subject key
    // identifier, and the issuer is this same certificate. The chain stops at the first failure.
    const bool extended =
        addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
        addExtension(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
        addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash") &&
        addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    if (!extended) return identityError(lastOpenSslError("certificate extensions failed"));
    // Signing comes last because the signature covers every field above; a later change would
    // invalidate it. Returns the signature's length, 0 on failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return identityError(lastOpenSslError("signing failed"));

    TlsIdentity identity;
    identity.certificatePem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    // With a null cipher the key is written unencrypted, so it loads without a passphrase.
    identity.privateKeyPem = toPem([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (identity.certificatePem.empty() || identity.privateKeyPem.empty())
        return identityError(lastOpenSslError("PEM encoding failed"));
    return identity;
}

std::expected<TlsIdentity, ServerError> loadOrCreateTlsIdentity(const fs::path& dir) {
    // Both names must be set; one alone is ignored. Once they are, a read failure is returned and
    // never falls back to a generated pair.
    if (!build::tlsCertFile.empty() && !build::tlsKeyFile.empty()) {
        auto certificate = readWholeFile(std::string(build::tlsCertFile));
        if (!certificate)
            return identityError("Cannot read the certificate: " + certificate.error().message());
        auto key = readWholeFile(std::string(build::tlsKeyFile));
        if (!key) return identityError("Cannot read the private key: " + key.error().message());
        return TlsIdentity{std::move(*certificate), std::move(*key)};
    }
    const fs::path certFile = dir / "localhost.crt", keyFile = dir / "localhost.key";
    // Read as the client's own files: a link, a FIFO or a device in their place is not a pair
    // (a new one replaces it), nor is anything far larger than a PEM certificate.
    constexpr std::size_t pemLimit = 1 << 20;
    // If either half is missing or empty, both are made anew, so an old half is not returned with
    // a new one.
    if (auto certificate = readOwnFile(certFile, pemLimit); certificate && !certificate->empty())
        if (auto key = readOwnFile(keyFile, pemLimit); key && !key->empty())
            return TlsIdentity{std::move(*certificate), std::move(*key)};
    if (auto ec = ensurePrivateDirectory(dir))
        return identityError("Cannot create " + dir.string() + ": " + ec.message());
    auto made = generateTlsIdentity();
    if (!made) return made;
    // The key first: a certificate on disk always has its key beside it.
    if (auto ec = writeFileAtomically(keyFile, made->privateKeyPem))
        return identityError("Cannot write " + keyFile.string() + ": " + ec.message());
    if (auto ec = writeFileAtomically(certFile, made->certificatePem))
        return identityError("Cannot write " + certFile.string() + ": " + ec.message());
    return made;
}

}  // namespace velquin
