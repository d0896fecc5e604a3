#pragma once
#include <openssl/bio.h>
#include <openssl/err.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace velquin {

// An OpenSSL object freed by its own free function.
template <class T, void (*Free)(T*)>
using OpenSslOwned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// "<what>: <OpenSSL's text for its last error>", or `what` alone when OpenSSL queued none;
// clears the error queue.
inline std::string lastOpenSslError(std::string_view what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(what);
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// What `write` puts into a memory BIO (a PEM writer, say); empty when it fails.
inline std::string toPem(const std::function<int(BIO*)>& write) {
    OpenSslOwned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

}  // namespace velquin
