// Prints the text of the client's encrypted logs, for support staff reading what users send:
//   velquin-logs FILE.bin | DAY_DIR | LOG_DIR | logs.zip
// Each part is introduced by a line "== NAME ==" on standard error, so that standard output
// carries the log text alone.
#include <cstdio>
#include <iostream>
#include <string_view>

#include "crypto/crypto_service.hpp"
#include "tools/log_reader.hpp"
#include "velquin/build_config.hpp"

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::cerr << "usage: velquin-logs FILE.bin | DAY_DIR | LOG_DIR | logs.zip\n";
        return 2;
    }
    velquin::CryptoService crypto(std::string(velquin::build::contentKeySeed),
                                  velquin::ComponentLogger("Crypto"));
    crypto.init();
    int failures = 0;
    const std::string error =
        velquin::visitLogParts(argv[1], [&](const std::string& name, const std::string& stored) {
            std::fflush(stdout);
            std::cerr << "== " << name << " ==\n";
            auto text = crypto.decryptText(stored);
            if (!text) {
                std::cerr << "velquin-logs: " << name << ": cannot decrypt: " << text.error().text << "\n";
                ++failures;
                return;
            }
            std::fwrite(text->data(), 1, text->size(), stdout);
            std::fflush(stdout);
        });
    std::fflush(stdout);
    if (!error.empty()) {
        std::cerr << "velquin-logs: " << error << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
