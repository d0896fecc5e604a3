#include "bridge/bridge_action.hpp"

namespace velquin {

const std::array<BridgeActionInfo, bridgeActionCount>& bridgeActions() {
    static constexpr std::array<BridgeActionInfo, bridgeActionCount> rows = {{
        {BridgeActionFromSdk::ready, "READY", ActionInput::lifecycle},
        {BridgeActionFromSdk::save, "SAVE", ActionInput::message},
        {BridgeActionFromSdk::read, "READ", ActionInput::message},
        {BridgeActionFromSdk::delete_, "DELETE", ActionInput::message},
        {BridgeActionFromSdk::navigate, "NAVIGATE", ActionInput::lifecycle},
        {BridgeActionFromSdk::close, "CLOSE", ActionInput::lifecycle},
        {BridgeActionFromSdk::error, "ERROR", ActionInput::lifecycle},
        {BridgeActionFromSdk::dartHttpRequest, "DART_HTTP_REQUEST", ActionInput::message},
        {BridgeActionFromSdk::batchRead, "BATCH_READ", ActionInput::raw},
        {BridgeActionFromSdk::list, "LIST", ActionInput::message},
        {BridgeActionFromSdk::downloadFile, "DOWNLOAD_FILE", ActionInput::message},
        {BridgeActionFromSdk::deleteFile, "DELETE_FILE", ActionInput::message},
        {BridgeActionFromSdk::saveBase64File, "SAVE_BASE64_FILE", ActionInput::message},
        {BridgeActionFromSdk::saveFileToDownloads, "SAVE_FILE_TO_DOWNLOADS", ActionInput::message},
        {BridgeActionFromSdk::initStream, "INIT_STREAM", ActionInput::message},
        {BridgeActionFromSdk::disposeStream, "DISPOSE_STREAM", ActionInput::message},
        {BridgeActionFromSdk::fetchDecryptedSegment, "FETCH_DECRYPTED_SEGMENT", ActionInput::message},
        {BridgeActionFromSdk::decryptSegment, "DECRYPT_SEGMENT", ActionInput::message},
        {BridgeActionFromSdk::getDeviceId, "GET_DEVICE_ID", ActionInput::none},
        {BridgeActionFromSdk::getDeviceInfo, "GET_DEVICE_INFO", ActionInput::none},
        {BridgeActionFromSdk::getVersion, "GET_APP_VERSION", ActionInput::none},
        {BridgeActionFromSdk::getBuildNumber, "GET_BUILD_NUMBER", ActionInput::none},
        {BridgeActionFromSdk::getDeviceType, "GET_DEVICE_TYPE", ActionInput::none},
        {BridgeActionFromSdk::getFixedProjectId, "GET_FIXED_PROJECT_ID", ActionInput::none},
        {BridgeActionFromSdk::getLocalServerUrl, "GET_LOCAL_SERVER_URL", ActionInput::none},
        {BridgeActionFromSdk::getSystemUptime, "GET_SYSTEM_UPTIME", ActionInput::none},
        {BridgeActionFromSdk::getAvailableStorageMB, "GET_AVAILABLE_STORAGE_MB", ActionInput::none},
        {BridgeActionFromSdk::runCommand, "RUN_COMMAND", ActionInput::message},
        {BridgeActionFromSdk::enableWakelock, "ENABLE_WAKELOCK", ActionInput::none},
        {BridgeActionFromSdk::disableWakelock, "DISABLE_WAKELOCK", ActionInput::none},
        {BridgeActionFromSdk::fileExists, "FILE_EXISTS", ActionInput::message},
        {BridgeActionFromSdk::directoryExists, "DIR_EXISTS", ActionInput::message},
        {BridgeActionFromSdk::readSystemFile, "READ_SYSTEM_FILE", ActionInput::message},
        {BridgeActionFromSdk::getNetworkAddresses, "GET_NETWORK_ADDRESSES", ActionInput::none},
        {BridgeActionFromSdk::clearProject, "CLEAR_PROJECT", ActionInput::message},
        {BridgeActionFromSdk::iapCheckAvailable, "IAP_CHECK_AVAILABLE", ActionInput::none},
        {BridgeActionFromSdk::iapBuyProduct, "IAP_BUY_PRODUCT", ActionInput::message},
        {BridgeActionFromSdk::requestInAppReview, "REQUEST_IN_APP_REVIEW", ActionInput::none},
        {BridgeActionFromSdk::setPreferredOrientations, "SET_PREFERRED_ORIENTATIONS", ActionInput::message},
        {BridgeActionFromSdk::setSystemUiMode, "SET_SYSTEM_UI_MODE", ActionInput::message},
        {BridgeActionFromSdk::setSystemUiOverlayStyle, "SET_SYSTEM_UI_OVERLAY_STYLE", ActionInput::message},
        {BridgeActionFromSdk::getSafeAreaInsets, "GET_SAFE_AREA_INSETS", ActionInput::none},
        {BridgeActionFromSdk::hapticFeedback, "HAPTIC_FEEDBACK", ActionInput::message},
        {BridgeActionFromSdk::launchUrl, "LAUNCH_URL", ActionInput::message},
        {BridgeActionFromSdk::openWebView, "OPEN_WEBVIEW", ActionInput::raw},
        {BridgeActionFromSdk::getAppSupportDir, "GET_APP_SUPPORT_DIR", ActionInput::none},
        {BridgeActionFromSdk::downloadToPath, "DOWNLOAD_TO_PATH", ActionInput::message},
        {BridgeActionFromSdk::extractZip, "EXTRACT_ZIP", ActionInput::message},
        {BridgeActionFromSdk::listDir, "LIST_DIR", ActionInput::message},
        {BridgeActionFromSdk::deletePath, "DELETE_PATH", ActionInput::message},
        {BridgeActionFromSdk::spawnDetachedProcess, "SPAWN_DETACHED_PROCESS", ActionInput::message},
        {BridgeActionFromSdk::exitApp, "EXIT_APP", ActionInput::message},
        {BridgeActionFromSdk::setFullscreen, "SET_FULLSCREEN", ActionInput::message},
        {BridgeActionFromSdk::initFirebaseApp, "INIT_FIREBASE_APP", ActionInput::message},
        {BridgeActionFromSdk::initLocalNotifications, "INIT_LOCAL_NOTIFICATIONS", ActionInput::message},
        {BridgeActionFromSdk::requestNotificationPermission, "REQUEST_NOTIFICATION_PERMISSION",
         ActionInput::message},
        {BridgeActionFromSdk::startFcmListeners, "START_FCM_LISTENERS", ActionInput::none},
        {BridgeActionFromSdk::subscribeToTopic, "SUBSCRIBE_TO_TOPIC", ActionInput::message},
        {BridgeActionFromSdk::unsubscribeFromTopic, "UNSUBSCRIBE_FROM_TOPIC", ActionInput::message},
        {BridgeActionFromSdk::getFcmToken, "GET_FCM_TOKEN", ActionInput::none},
        {BridgeActionFromSdk::getInitialFcmMessage, "GET_INITIAL_FCM_MESSAGE", ActionInput::none},
        {BridgeActionFromSdk::showLocalNotification, "SHOW_LOCAL_NOTIFICATION", ActionInput::message},
    }};
    return rows;
}

std::optional<BridgeActionFromSdk> parseBridgeAction(std::string_view wireText) {
    for (const auto& row : bridgeActions())
        if (row.wireText == wireText) return row.action;
    return std::nullopt;
}

const BridgeActionInfo& infoOf(BridgeActionFromSdk action) {
    return bridgeActions()[static_cast<std::size_t>(action)];
}

}  // namespace velquin
