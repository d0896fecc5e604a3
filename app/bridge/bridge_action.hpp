#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace velquin {

// The actions the page can send, in the order in which wire texts are searched.
enum class BridgeActionFromSdk {
    ready,
    save,
    read,
    delete_,
    navigate,
    close,
    error,
    dartHttpRequest,
    batchRead,
    list,
    downloadFile,
    deleteFile,
    saveBase64File,
    saveFileToDownloads,
    initStream,
    disposeStream,
    fetchDecryptedSegment,
    decryptSegment,
    getDeviceId,
    getDeviceInfo,
    getVersion,
    getBuildNumber,
    getDeviceType,
    getFixedProjectId,
    getLocalServerUrl,
    getSystemUptime,
    getAvailableStorageMB,
    runCommand,
    enableWakelock,
    disableWakelock,
    fileExists,
    directoryExists,
    readSystemFile,
    getNetworkAddresses,
    clearProject,
    iapCheckAvailable,
    iapBuyProduct,
    requestInAppReview,
    setPreferredOrientations,
    setSystemUiMode,
    setSystemUiOverlayStyle,
    getSafeAreaInsets,
    hapticFeedback,
    launchUrl,
    openWebView,
    getAppSupportDir,
    downloadToPath,
    extractZip,
    listDir,
    deletePath,
    spawnDetachedProcess,
    exitApp,
    setFullscreen,
    initFirebaseApp,
    initLocalNotifications,
    requestNotificationPermission,
    startFcmListeners,
    subscribeToTopic,
    unsubscribeFromTopic,
    getFcmToken,
    getInitialFcmMessage,
    showLocalNotification
};

// What the dispatcher hands an action's handler.
enum class ActionInput {
    lifecycle,  // handled by the dispatcher's lifecycle path; the call answers null at once
    message,    // a BridgeMessage built from the request (wrongly typed keys reject the call)
    raw,        // the request object itself
    none,       // nothing
};

struct BridgeActionInfo {
    BridgeActionFromSdk action;
    std::string_view wireText;
    ActionInput input;
};

inline constexpr std::size_t bridgeActionCount = 62;

// One row per action, in enum order.
const std::array<BridgeActionInfo, bridgeActionCount>& bridgeActions();

// Exact, case-sensitive match of a wire text; nullopt when it names no action.
std::optional<BridgeActionFromSdk> parseBridgeAction(std::string_view wireText);

const BridgeActionInfo& infoOf(BridgeActionFromSdk action);

}  // namespace velquin
