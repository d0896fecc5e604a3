// Prints the text of the client's encrypted logs, for support staff reading what users send:
//   velquin-logs FILE.bin | DAY_DIR | LOG_DIR | logs.zip
// Each part is introduced by a line "== NAME ==" on standard error, so that standard output
// carries the log text alone. Parts are read record by record (see log/log_part.hpp), in either
// the appended form or the earlier whole-file form; a damaged record costs only itself.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto_service.hpp"
#include "log/log_part.hpp"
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
            std::string firstError;
            const auto opened = velquin::log_part::open(stored, [&](std::string_view record) {
                auto text = crypto.decryptText(record);
                if (text) return std::optional(std::move(*text));
                if (firstError.empty()) firstError = text.error().text;
                return std::optional<std::string>();
            });
            std::fwrite(opened.text.data(), 1, opened.text.size(), stdout);
            std::fflush(stdout);
            if (opened.unreadable > 0) {
                std::cerr << "velquin-logs: " << name << ": cannot decrypt " << opened.unreadable
                          << (opened.unreadable == 1 ? " record: " : " records: ") << firstError << "\n";
                ++failures;
            }
        });
    std::fflush(stdout);
    if (!error.empty()) {
        std::cerr << "velquin-logs: " << error << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
