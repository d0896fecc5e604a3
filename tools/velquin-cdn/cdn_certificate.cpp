/*
 * Makes a small certificate authority and a server certificate for the loopback host, and keeps
 * both in one PEM file between runs. The keeping function first checks who owns the file, then
 * parses and tests its contents; if either step fails, it makes a new set and writes it over the
 * old one. Both certificates come from one helper, which signs a certificate with itself or with a
 * given issuer. OpenSSL failures surface as null objects or empty PEM text, which are turned into
 * error results.
 */
#include "tools/velquin-cdn/cdn_certificate.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <vector>

#include "core/atomic_file.hpp"
#include "crypto/openssl_util.hpp"

namespace velquin::cdn {

namespace {

template <class T, void (*Free)(T*)>
using Owned = OpenSslOwned<T, Free>;

// A certificate for `subject` with `key`, signed by `issuer` (itself when null) with `issuerKey`.
Owned<X509, X509_free> makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer,
                                       EVP_PKEY* issuerKey,
                                       const std::vector<std::pair<int, const char*>>& extensions) {
    // The signature covers everything set before it, so signing comes last. Key and names must be
    // in place before the extensions, because "hash" is computed from the certificate's own public
    // key.
    Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    Owned<BIGNUM, BN_free> serial(BN_new());
    // A fresh 64-bit random serial keeps issuer and serial distinct when the authority is made
    // again under the same name.
    BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Valid from an hour ago, so a client whose clock runs slightly behind still accepts it, until
    // 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 30, 0, nullptr);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // With no issuer, the certificate stands as its own issuer here, as it does for the issuer
    // name above.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1) return nullptr;
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return cert;
}

// The file's text when it is a regular file of this user's; nullopt otherwise.
std::optional<std::string> ownFileText(const std::filesystem::path& file) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. Type and
    // owner are then read from the opened descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    ::close(fd);
    if (!own) return std::nullopt;
    auto text = readWholeFile(file);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

// The three PEM blocks of a kept file, when the server certificate is the authority's, matches
// its key and has more than a day to run.
std::optional<CdnCertificates> parseKept(const std::string& text) {
    // The blocks are read in the order keptCdnCertificates writes them: authority, server
    // certificate, server key.
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    Owned<X509, X509_free> ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Owned<X509, X509_free> server(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY, EVP_PKEY_free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // Failed reads leave entries in the thread's OpenSSL error queue, where a later
    // lastOpenSslError could pick them up.
    ERR_clear_error();
    if (!ca || !server || !key) return std::nullopt;
    // With a lifetime of 30 days, a kept set is reused for about 29 and then replaced.
    // X509_cmp_time returns 0 for a time it can't read, so the test below rejects that too.
    std::time_t tomorrow = std::time(nullptr) + 24 * 3600;
    Owned<EVP_PKEY, EVP_PKEY_free> caKey(X509_get_pubkey(ca.get()));
    if (X509_check_private_key(server.get(), key.get()) != 1 || !caKey ||
        X509_verify(server.get(), caKey.get()) != 1 ||
        X509_cmp_time(X509_get0_notAfter(server.get()), &tomorrow) <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Encoded again from the parsed objects, so text around the three blocks in the file is
    // dropped.
    CdnCertificates kept;
    kept.caPem = toPem([&](BIO* out) { return PEM_write_bio_X509(out, ca.get()); });
    kept.serverCertificatePem = toPem([&](BIO* out) { return PEM_write_bio_X509(out, server.get()); });
    kept.serverKeyPem = toPem([&](BIO* out) {
        return PEM_write_bio_PKCS8PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return kept;
}

}  // namespace

// A new set brings a new authority, so clients that trusted the old one need the new caPem.
// Failing to write the file is an error even though usable certificates exist, since the next
// start would make yet another authority.
Result<CdnCertificates> keptCdnCertificates(const std::filesystem::path& file) {
    if (const auto text = ownFileText(file))
        if (auto kept = parseKept(*text)) return std::move(*kept);
    auto made = makeCdnCertificates();
    if (!made) return made;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!ec) ec = writeFileAtomically(file, made->caPem + made->serverCertificatePem + made->serverKeyPem);
    if (ec) return fail("cannot keep the certificates in " + file.string() + ": " + ec.message());
    return made;
}

// The authority's private key exists only during this call and is not part of the result. Nothing
// more can be signed under that authority later, and renewal has to replace both certificates.
Result<CdnCertificates> makeCdnCertificates() {
    Owned<EVP_PKEY, EVP_PKEY_free> caKey(EVP_EC_gen("P-256"));
    Owned<EVP_PKEY, EVP_PKEY_free> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return fail(lastOpenSslError("key generation failed"));
    auto ca = makeCertificate("velquin-cdn development CA", caKey.get(), nullptr, caKey.get(),
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca) return fail(lastOpenSslError("CA certificate failed"));
    // Clients match the host against the subject alternative names, so both the name and the
    // address are listed. "keyid:always" needs the issuer's subject key identifier; without that
    // extension on the authority, this call would return null.
    auto server = makeCertificate("localhost", serverKey.get(), ca.get(), caKey.get(),
                                  {{NID_basic_constraints, "critical,CA:FALSE"},
                                   {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   {NID_ext_key_usage, "serverAuth"},
                                   {NID_authority_key_identifier, "keyid:always"}});
    if (!server) return fail(lastOpenSslError("server certificate failed"));
    CdnCertificates out;
    out.caPem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    out.serverCertificatePem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    out.serverKeyPem = toPem([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (out.caPem.empty() || out.serverCertificatePem.empty() || out.serverKeyPem.empty())
        return fail(lastOpenSslError("PEM encoding failed"));
    return out;
}

}  // namespace velquin::cdn
