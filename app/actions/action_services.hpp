#pragma once
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

class ChildProcesses;
class Clock;
class DeviceInfoService;
class ExitTimer;
class HostChannels;
class HttpClient;
class LinkInbox;
class LocalNotificationService;
class LocalStorageService;
class PurchaseService;
class PushMessagingService;
class StreamSessionStore;

// What the action handlers work with. A group of actions is registered only when the services
// it uses are set; everything set must outlive the registry.
struct ActionServices {
    LocalStorageService* storage = nullptr;       // every group but relay
    StreamSessionStore* streams = nullptr;        // streams
    HostChannels* host = nullptr;                 // files, device, system
    boost::asio::thread_pool* workers = nullptr;  // paths
    Clock* clock = nullptr;                       // streams, files
    // The page's HTTP requests, downloads and segments (relay, streams, files).
    HttpClient* pageHttp = nullptr;
    // The loopback server's URL of a downloaded file; nullopt while the server has no port.
    std::function<std::optional<std::string>(std::string_view relativePath)> downloadedFileUrl;
    DeviceInfoService* deviceInfo = nullptr;  // device
    ChildProcesses* children = nullptr;       // system
    ExitTimer* exitTimer = nullptr;           // system
    // The loopback server's base URL; nullopt before it serves (device).
    std::function<std::optional<std::string>()> localServerUrl;
    // The app variant's fixed project id; nullopt when it has none (device).
    std::function<std::optional<std::string>()> fixedProjectId;
    // Writes the log's pending lines to disk now, before the process ends (system).
    std::function<void()> flushLog;
    PurchaseService* purchases = nullptr;               // purchases
    LocalNotificationService* notifications = nullptr;  // notifications
    PushMessagingService* push = nullptr;               // push
    LinkInbox* links = nullptr;                         // links
};

}  // namespace velquin
