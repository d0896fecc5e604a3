#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace velquin {

class CryptoService;

// One log part found by the reader: its name relative to the log directory ("261216/a1.bin")
// and its stored (encrypted) content.
using PartVisitor = std::function<void(const std::string& name, const std::string& stored)>;

// Visits the parts of a part file, a day directory, a log directory or a logs.zip archive in
// reading order: days in date order, parts by number. A part larger than any the client writes
// (log_part::maxPartBytes), whatever an archive's header claims, is not read: memory stays
// bounded for a crafted archive. Returns an error text ("" when all went well); a part that
// cannot be read is named there and the others are still visited.
std::string visitLogParts(const std::filesystem::path& source, const PartVisitor& visit);

}  // namespace velquin
