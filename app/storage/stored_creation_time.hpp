#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace velquin {

class CryptoService;

// The creation time a record keeps when a save replaces the one stored in `file`: its own
// "createdAt" when that is a text, nullopt when it has none. Fails with why the file is not a
// readable record, in the words a read of it logs. The file is read, opened and checked in
// pieces: a large record is never held, neither its base64 text nor its plain text nor its value.
Result<std::optional<std::string>> storedCreationTime(const std::filesystem::path& file,
                                                      const CryptoService& crypto);

}  // namespace velquin
