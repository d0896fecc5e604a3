#include "actions/error_answers.hpp"

namespace velquin {

namespace {

constexpr ErrorAnswer rows[] = {
    // The bridge: calls it refuses (the page's promise fails with the text).
    {"CallError", "FormatException: {}"},
    {"CallError", "Refusing to touch the bundle store's trust state: {}"},
    {"CallError", "Invalid message: JSON text holds {}, not an object"},
    {"CallError", "Invalid message: not an object but {}"},
    {"CallError", "Invalid message: \"{}\" must be a text, not {}"},
    {"CallError", "Invalid message: \"headers\" must be an object, not {}"},
    {"CallError", "Invalid message: header \"{}\" must be a text, not {}"},
    {"CallError", "{}: payload must be {}, not {}"},
    {"CallError", "{}: \"{}\" must be {}, not {}"},
    {"CallError", "{}: \"{}\" must be a list of texts"},
    {"CallError", "BATCH_READ: \"reads\" must be a list, not {}"},
    {"CallError", "DOWNLOAD_TO_PATH: header {} must be a text"},
    {"CallError", "SHOW_LOCAL_NOTIFICATION: \"id\" is out of range"},
    {"CallError", "SHOW_LOCAL_NOTIFICATION: \"actions\" must be a list of {\"id\", \"title\"} texts"},
    {"CallError", "Not implemented: {}"},
    {"CallError", "Failed to retrieve device ID on {}"},
    // The actions' own texts: required keys, and what they find.
    {"CallError", "Missing url"},
    {"CallError", "Shell not mounted"},
    {"CallError", "A payment is already open"},
    {"CallError", "Missing projectId"},
    {"CallError", "Missing url or path"},
    {"CallError", "Missing base64 or path"},
    {"CallError", "Missing path"},
    {"CallError", "Missing filename, and either url or base64"},
    {"CallError", "Missing \"url\" in payload"},
    {"CallError", "Missing \"destPath\" in payload"},
    {"CallError", "\"destPath\" must be an absolute path"},
    {"CallError", "Missing \"zipPath\" in payload"},
    {"CallError", "Missing \"path\" in payload"},
    {"CallError", "Missing \"exePath\" in payload"},
    {"CallError", "Missing payload with command"},
    {"CallError", "Missing \"command\" in payload"},
    {"CallError", "Missing \"defaultIcon\" in payload"},
    {"CallError", "Missing assetId, keyHex, or ivHex"},
    {"CallError", "Missing streamId"},
    {"CallError", "Missing streamId or encryptedData"},
    {"CallError", "Missing streamId or url"},
    {"CallError", "Stream session not found: {}"},
    {"CallError", "No active stream session for streamId: {}"},
    {"CallError", "Local file not found: {}"},
    {"CallError", "Empty response"},
    {"CallError", "Empty response from URL"},
    {"CallError", "Empty response from CDN"},
    {"CallError", "Cancelled"},
    {"CallError", "ZIP not found at {}"},
    {"CallError", "Directory not found: {}"},
    {"CallError", "Refusing to delete outside app support dir. path={}, sandbox={}"},
    {"CallError", "Executable not found: {}"},
    {"CallError", "To use an in-app web view, you must provide an http(s) URL."},
    {"CallError", "No URL launcher on this platform"},
    {"CallError", "Manual mode needs at least one overlay: top or bottom"},
    {"CallError", "channel must include id and name"},
    {"CallError", "Payload must include id (int) and iconResName"},
    {"CallError", "FormatException: Invalid base64 text"},
    {"CallError", "FileSystemException: Failed to decode data using encoding 'utf-8', path = '{}'"},
    // Files and records.
    {"FileError", "{}, path = '{}' (OS Error: {}, errno = {})"},
    {"StorageError", "LocalStorageService not initialized. Call LocalStorageService.instance.init() first."},
    {"ZipError", "Cannot open zip archive {}: {}"},
    {"ZipError", "Cannot read an entry name: {}"},
    {"ZipError", "Cannot read {}: {}"},
    {"ZipError", "Cannot write {}: {}"},
    {"ZipError", "Cannot create {}: {}"},
    {"ZipError", "Cannot list {}: {}"},
    {"ZipError", "Archive {} unpacks to more than {}"},
    {"ZipError", "Archive {} unpacks to more than {} times its size of {}"},
    // Decryption.
    {"CryptoError", "Invalid hex text: odd length"},
    {"CryptoError", "Invalid hex text at position {}"},
    {"CryptoError", "Invalid key length {}"},
    {"CryptoError", "Invalid iv length {} (at most 16 bytes)"},
    {"CryptoError", "AES-CTR set-up failed"},
    {"CryptoError", "AES-CTR failed"},
    // Outgoing HTTP.
    {"HttpError", "Invalid URL: {}"},
    {"HttpError", "Not an HTTPS URL (redirects included): {}"},
    {"HttpError", "Connect timeout: {}"},
    {"HttpError", "Response too large: more than {}"},
    {"HttpError", "Receive timeout: no data for {}"},
    {"HttpError", "TLS failure: {}"},
    {"HttpError", "Connection failed: {}"},
    {"HttpError", "Request failed: {}"},
    {"HttpError", "HTTP status {}"},
    // Programs, URLs and the machine.
    {"DeviceError", "Invalid URL: {}"},
    {"DeviceError", "{}: cannot prepare the start"},
    {"DeviceError", "{}: {}"},
    // The store: IAP_BUY_PRODUCT's FAILED texts, and the store's own descriptions.
    {"StoreError", "Missing productId or txnId"},
    {"StoreError", "In-app purchases not available"},
    {"StoreError", "Product not found in store: {}. Check App Store Connect configuration."},
    {"StoreError", "No product details returned for: {}"},
    {"StoreError", "Failed to start the purchase process"},
    {"StoreError", "Purchase failed"},
    {"StoreError", "Purchase stream error: {}"},
    {"StoreError", "Purchase stream closed"},
    {"StoreError", "Purchase process timeout"},
    {"StoreError", "No review prompt on this platform"},
    // Notifications and push messages.
    {"NotificationError",
     "Bad state: No notification channel configured. Pass channelId/channelName or call "
     "initializeLocalNotifications with a channel first."},
    {"NotificationError",
     "Local notifications are not available here: this client has no desktop notification service"},
    {"NotificationError", "No notification server on the session bus: the notification was not shown"},
    {"MessagingError", "Payload must include apiKey, appId, messagingSenderId, projectId"},
    {"MessagingError", "Missing \"topic\" in payload"},
    {"MessagingError", "Push messaging is not available on this platform"},
};

}  // namespace

// The span refers to the constant array, which lives as long as the program, so callers may keep
// it and the string views in it without copying. Its length comes from the array, so an added row
// is included without a count to update. A reader who wants to match a real message has to treat
// each "{}" as a gap: "DOWNLOAD_TO_PATH: header X-Count must be a text", written by headersOf for
// a header whose value is a number, fits its row with "X-Count" in the gap. Some rows, such as
// "{}: {}", fit very many messages.
std::span<const ErrorAnswer> errorAnswers() {
    return rows;
}

}  // namespace velquin
