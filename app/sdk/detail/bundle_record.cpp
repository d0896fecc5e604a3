/*
 * Turns a bundle's trust state into a JSON file and back, and names the files that wait beside it.
 * Reading is strict about the file as a whole and lenient inside it: an unreadable or damaged file
 * is an error, while a field that is missing or of the wrong type counts as absent. Writing leaves
 * absent fields out, so both directions agree on what absent means. Each file path is built by one
 * function, which cleans the id and asks for the directory anew.
 */
#include "sdk/detail/bundle_record.hpp"

#include "core/atomic_file.hpp"
#include "core/own_file.hpp"
#include "core/private_dir.hpp"
#include "sdk/detail/bundle_signature.hpp"
#include "storage/path_rules.hpp"

namespace velquin::detail {

namespace fs = std::filesystem;

namespace {

// A manifest of a few thousand files is a few hundred kilobytes.
constexpr std::size_t recordLimit = std::size_t{32} << 20;

// The type is tested before get, which would throw on a number or null; both give nullopt, like a
// missing key.
std::optional<std::string> textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void putText(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

Json generationJson(const BundleGeneration& generation) {
    Json out = Json::object();
    putText(out, "etag", generation.etag);
    putText(out, "trustedComment", generation.trustedComment);
    if (generation.manifest) out["manifest"] = generation.manifest->toJson();
    return out;
}

// Each part stands alone: a manifest that fromJson refuses is left out while the ETag and the
// trusted comment stay.
BundleGeneration generationOf(const Json& object) {
    BundleGeneration generation;
    if (!object.is_object()) return generation;
    generation.etag = textAt(object, "etag");
    generation.trustedComment = textAt(object, "trustedComment");
    if (const auto it = object.find("manifest"); it != object.end())
        generation.manifest = BundleManifest::fromJson(*it);
    return generation;
}

}  // namespace

// Parsed from the comment on each call, so no second copy of the number can disagree with it. With
// no comment, or one that BundleStamp refuses, the result is nullopt, and SdkBundleStore::verify
// then looks in the page's record.
std::optional<std::int64_t> BundleGeneration::timestamp() const {
    if (!trustedComment) return std::nullopt;
    const auto stamp = BundleStamp::parse(*trustedComment);
    if (!stamp) return std::nullopt;
    return stamp->timestamp;
}

fs::path BundleRecords::fileOf(const std::string& id, std::string_view suffix) const {
    // Ids come from the configuration document: one segment, whatever they hold.
    return dir_() / (sanitiseSegment(id) + std::string(suffix));
}

fs::path BundleRecords::stagedArchive(const std::string& id) const {
    return fileOf(id, ".staged.zip");
}

fs::path BundleRecords::stagedSignature(const std::string& id) const {
    return fileOf(id, ".staged.minisig");
}

Result<BundleRecord> BundleRecords::read(const std::string& id) const {
    auto text = readOwnFile(fileOf(id, ".json"), recordLimit);
    if (!text) {
        // No file is the normal state before a first install. Other read errors must not pass for
        // it: a later write would replace a record that still holds the timestamp and the way
        // back.
        if (text.error() == std::errc::no_such_file_or_directory) return BundleRecord{};
        return fail("cannot read the trust state of " + id + ": " + text.error().message());
    }
    // With exceptions turned off, broken text gives a discarded value, which is no object either,
    // so one test covers both.
    const Json json = Json::parse(*text, nullptr, false);
    if (!json.is_object()) return fail("the trust state of " + id + " is damaged");
    BundleRecord record;
    record.installed = generationOf(json.value("installed", Json::object()));
    if (const auto it = json.find("previous"); it != json.end() && it->is_object())
        record.previous = generationOf(*it);
    const auto trial = json.find("onTrial");
    // Only the JSON value true counts: 1 or "true" reads as not on trial.
    record.onTrial = trial != json.end() && *trial == true;
    record.failedEtag = textAt(json, "failedEtag");
    record.stagedEtag = textAt(json, "stagedEtag");
    return record;
}

Result<void> BundleRecords::write(const std::string& id, const BundleRecord& record) const {
    const fs::path dir = dir_();
    if (const auto made = createPrivateDirectories(dir))
        return fail("cannot make " + dir.string() + ": " + made.message());
    Json json = Json::object();
    json["installed"] = generationJson(record.installed);
    // Left out when there is none, because read takes even an empty object here for an existing
    // generation.
    if (record.previous) json["previous"] = generationJson(*record.previous);
    if (record.onTrial) json["onTrial"] = true;
    putText(json, "failedEtag", record.failedEtag);
    putText(json, "stagedEtag", record.stagedEtag);
    if (const auto failed = writeFileAtomically(fileOf(id, ".json"), json.dump()))
        return fail("cannot keep the trust state of " + id + ": " + failed.message());
    return {};
}

}  // namespace velquin::detail
