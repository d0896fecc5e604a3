#pragma once
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

class ActionRegistry;
class Clock;
class HostChannels;
class LocalStorageService;

// What the file actions work with. Everything must outlive the registry.
struct FileCommandContext {
    LocalStorageService& storage;
    HostChannels& host;
    boost::asio::thread_pool& workers;
    Clock& clock;
    // The loopback server's URL of a downloaded file; nullopt while the server has no port.
    std::function<std::optional<std::string>(std::string_view relativePath)> downloadedFileUrl;
};

// The host's save dialog: method "chooseSavePath" with {"title", "suggestedName"} answers the
// chosen path, or null when the user cancelled.
inline constexpr std::string_view saveDialogChannel = "save_dialog";

// DOWNLOAD_FILE, SAVE_BASE64_FILE, DELETE_FILE, SAVE_FILE_TO_DOWNLOADS, GET_APP_SUPPORT_DIR,
// DOWNLOAD_TO_PATH.
void registerFileActions(ActionRegistry& registry, const FileCommandContext& context);
// EXTRACT_ZIP, LIST_DIR, DELETE_PATH, FILE_EXISTS, DIR_EXISTS, READ_SYSTEM_FILE.
void registerPathActions(ActionRegistry& registry, const FileCommandContext& context);

}  // namespace velquin
