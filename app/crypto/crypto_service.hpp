#pragma once
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "crypto/crypto_error.hpp"
#include "log/app_log.hpp"
#include "log/component_logger.hpp"

namespace velquin {

// AES-256-CBC with PKCS#7 padding under one key and iv derived from the build's seed, for the
// files the client keeps for itself (records and log parts). Stored form: base64 text.
// The iv is fixed, so equal plaintexts give equal ciphertexts; stored files depend on that.
// init() on the logic thread before any other use; afterwards the operations are const and
// safe from any thread (each uses its own cipher context).
class SealingStream;
class OpeningStream;

class CryptoService {
  public:
    static constexpr std::string_view notInitialisedError =
        "CryptoService not initialized. Call await CryptoService.instance.init() first.";
    static constexpr std::string_view blockSizeError =
        "Input data length must be a multiple of cipher's block size";

    CryptoService(std::string seed, ComponentLogger log);

    void init();
    bool initialised() const { return initialised_; }

    std::expected<std::string, CryptoError> encryptText(std::string_view text) const;
    std::expected<std::string, CryptoError> decryptText(std::string_view base64) const;
    std::expected<std::string, CryptoError> encryptJson(const Json& value) const;
    std::expected<Json, CryptoError> decryptJson(std::string_view base64) const;

    // encryptText for a text handed over in pieces, its base64 text handed on in pieces to
    // `sink`: a large text is never held whole, nor its cipher text or base64 text.
    std::expected<SealingStream, CryptoError> sealingStream(std::function<void(std::string_view)> sink) const;
    // decryptText for a base64 text handed over in pieces, its plain text handed on in pieces to
    // `sink` as it is opened. Fails as decryptText does, with the same texts; what reached the
    // sink counts only once finish() succeeded (the padding and the UTF-8 are judged at the end).
    std::expected<OpeningStream, CryptoError> openingStream(std::function<void(std::string_view)> sink) const;

    // The derived key and iv as the hexadecimal-digit text they are made of (for support tools).
    std::string_view keyText() const { return {reinterpret_cast<const char*>(key_.data()), key_.size()}; }
    std::string_view ivText() const { return {reinterpret_cast<const char*>(iv_.data()), iv_.size()}; }

  private:
    std::string seed_;
    ComponentLogger log_;
    bool initialised_ = false;
    std::array<unsigned char, 32> key_{};
    std::array<unsigned char, 16> iv_{};
};

// One text being sealed (CryptoService::sealingStream). The stream's own thread.
class SealingStream {
  public:
    SealingStream(SealingStream&&) noexcept;
    SealingStream& operator=(SealingStream&&) noexcept;
    ~SealingStream();

    std::expected<void, CryptoError> append(std::string_view plain);
    // The padding block and the last base64 characters; the stream is done afterwards.
    std::expected<void, CryptoError> finish();

  private:
    friend class CryptoService;
    struct State;
    explicit SealingStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// One text being opened (CryptoService::openingStream). The stream's own thread.
class OpeningStream {
  public:
    OpeningStream(OpeningStream&&) noexcept;
    OpeningStream& operator=(OpeningStream&&) noexcept;
    ~OpeningStream();

    // The first failure ends the stream: call nothing more after it.
    std::expected<void, CryptoError> append(std::string_view base64);
    std::expected<void, CryptoError> finish();

  private:
    friend class CryptoService;
    struct State;
    explicit OpeningStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The log's parts sealed with `crypto`, which must outlive the log.
LogSeal logSealOf(const CryptoService& crypto);

}  // namespace velquin
