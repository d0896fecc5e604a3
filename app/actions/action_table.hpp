#pragma once
#include <array>
#include <span>

#include "actions/action_services.hpp"

namespace velquin {

class ActionRegistry;

// The groups of the bridge's actions, one source file each.
enum class ActionGroup {
    storage,    // SAVE, READ, DELETE, LIST, BATCH_READ, CLEAR_PROJECT
    streams,    // INIT_STREAM, DISPOSE_STREAM, DECRYPT_SEGMENT, FETCH_DECRYPTED_SEGMENT
    files,      // DOWNLOAD_FILE, SAVE_BASE64_FILE, DELETE_FILE, SAVE_FILE_TO_DOWNLOADS, GET_APP_SUPPORT_DIR,
                // DOWNLOAD_TO_PATH
    paths,      // EXTRACT_ZIP, LIST_DIR, DELETE_PATH, FILE_EXISTS, DIR_EXISTS, READ_SYSTEM_FILE
    relay,      // DART_HTTP_REQUEST
    shell,      // READY, NAVIGATE, CLOSE, ERROR, OPEN_WEBVIEW, SET_SYSTEM_UI_OVERLAY_STYLE (the
                // dispatcher's shell port; uses no service)
    device,     // GET_DEVICE_ID, GET_DEVICE_INFO, GET_APP_VERSION, GET_BUILD_NUMBER, GET_DEVICE_TYPE,
                // GET_FIXED_PROJECT_ID, GET_LOCAL_SERVER_URL, GET_SYSTEM_UPTIME, GET_NETWORK_ADDRESSES,
                // GET_AVAILABLE_STORAGE_MB
    system,     // ENABLE_WAKELOCK, DISABLE_WAKELOCK, SET_FULLSCREEN, EXIT_APP, SPAWN_DETACHED_PROCESS,
                // RUN_COMMAND, LAUNCH_URL, SET_PREFERRED_ORIENTATIONS, SET_SYSTEM_UI_MODE,
                // GET_SAFE_AREA_INSETS, HAPTIC_FEEDBACK
    purchases,  // IAP_CHECK_AVAILABLE, IAP_BUY_PRODUCT, REQUEST_IN_APP_REVIEW
    notifications,  // INIT_LOCAL_NOTIFICATIONS, SHOW_LOCAL_NOTIFICATION
    push,           // INIT_FIREBASE_APP, REQUEST_NOTIFICATION_PERMISSION, START_FCM_LISTENERS,
                    // SUBSCRIBE_TO_TOPIC, UNSUBSCRIBE_FROM_TOPIC, GET_FCM_TOKEN, GET_INITIAL_FCM_MESSAGE
    links,          // START_LINK_LISTENER
};

inline constexpr std::array allActionGroups = {
    ActionGroup::storage,   ActionGroup::streams,       ActionGroup::files,  ActionGroup::paths,
    ActionGroup::relay,     ActionGroup::shell,         ActionGroup::device, ActionGroup::system,
    ActionGroup::purchases, ActionGroup::notifications, ActionGroup::push,   ActionGroup::links};

// Sets the handlers of the given groups. `services` must outlive the registry and hold what
// those groups use.
void registerActions(ActionRegistry& registry, const ActionServices& services,
                     std::span<const ActionGroup> groups = allActionGroups);

}  // namespace velquin
