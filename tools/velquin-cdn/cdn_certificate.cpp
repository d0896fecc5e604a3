#include "tools/velquin-cdn/cdn_certificate.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <vector>

#include "crypto/openssl_util.hpp"

namespace velquin::cdn {

namespace {

template <class T, void (*Free)(T*)>
using Owned = OpenSslOwned<T, Free>;

// A certificate for `subject` with `key`, signed by `issuer` (itself when null) with `issuerKey`.
Owned<X509, X509_free> makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer,
                                       EVP_PKEY* issuerKey,
                                       const std::vector<std::pair<int, const char*>>& extensions) {
    Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    Owned<BIGNUM, BN_free> serial(BN_new());
    BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 30, 0, nullptr);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1) return nullptr;
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return cert;
}

}  // namespace

Result<CdnCertificates> makeCdnCertificates() {
    Owned<EVP_PKEY, EVP_PKEY_free> caKey(EVP_EC_gen("P-256"));
    Owned<EVP_PKEY, EVP_PKEY_free> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return fail(lastOpenSslError("key generation failed"));
    auto ca = makeCertificate("velquin-cdn throw-away CA", caKey.get(), nullptr, caKey.get(),
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca) return fail(lastOpenSslError("CA certificate failed"));
    auto server = makeCertificate("localhost", serverKey.get(), ca.get(), caKey.get(),
                                  {{NID_basic_constraints, "critical,CA:FALSE"},
                                   {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   {NID_ext_key_usage, "serverAuth"},
                                   {NID_authority_key_identifier, "keyid:always"}});
    if (!server) return fail(lastOpenSslError("server certificate failed"));
    CdnCertificates out;
    out.caPem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    out.serverCertificatePem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
    out.serverKeyPem = toPem([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (out.caPem.empty() || out.serverCertificatePem.empty() || out.serverKeyPem.empty())
        return fail(lastOpenSslError("PEM encoding failed"));
    return out;
}

}  // namespace velquin::cdn
