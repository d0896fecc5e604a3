/*
 * Ties bridge actions to a group, a handler function and a failure policy in one constant table,
 * and fills the action registry from it. registerActions goes through the table and, for the rows
 * of the wanted groups, stores a closure made by bind. A later call runs that closure, which
 * starts the handler's coroutine and, for rows marked answer, turns its failures into an ordinary
 * answer. The closures refer to the services and read them at call time, so the struct is still in
 * use long after registration.
 */
#include "actions/action_table.hpp"

#include <algorithm>
#include <string>

#include "actions/detail/handlers.hpp"
#include "bridge/payload.hpp"

namespace velquin {

namespace {

using Action = BridgeActionFromSdk;
using Group = ActionGroup;
using Handler = actions::Answer (*)(const ActionServices&, const ActionCall&);

// What becomes of a handler's failure (CallError::Kind::failed; a rejection always rejects).
enum class Failures {
    // An exception is not converted under this policy either: bind adds no try block, so what a
    // handler throws leaves through its awaitable.
    reject,  // the page's promise fails with its text
    answer,  // logged as "<ACTION>: <error>" and answered {"success": false, "error": ...}
};

// One line of the table. The handler is a plain function pointer, which lets the rows be constexpr
// and demands exactly the signature declared in handlers.hpp. A new action needs a declaration
// there and a row here; without the row, registerActions does not set it.
struct Row {
    Action action;
    Group group;
    Handler handler;
    Failures failures;
};

// Each action once.
constexpr Row table[] = {
    {Action::save, Group::storage, actions::save, Failures::reject},
    {Action::read, Group::storage, actions::read, Failures::reject},
    {Action::delete_, Group::storage, actions::deleteRecord, Failures::reject},
    {Action::list, Group::storage, actions::list, Failures::reject},
    {Action::batchRead, Group::storage, actions::batchRead, Failures::reject},
    {Action::clearProject, Group::storage, actions::clearProject, Failures::reject},

    {Action::initStream, Group::streams, actions::initStream, Failures::answer},
    {Action::disposeStream, Group::streams, actions::disposeStream, Failures::reject},
    {Action::decryptSegment, Group::streams, actions::decryptSegment, Failures::answer},
    {Action::fetchDecryptedSegment, Group::streams, actions::fetchDecryptedSegment, Failures::answer},

    {Action::downloadFile, Group::files, actions::downloadFile, Failures::answer},
    {Action::saveBase64File, Group::files, actions::saveBase64File, Failures::answer},
    {Action::deleteFile, Group::files, actions::deleteFile, Failures::answer},
    {Action::saveFileToDownloads, Group::files, actions::saveFileToDownloads, Failures::answer},
    {Action::getAppSupportDir, Group::files, actions::appSupportDir, Failures::reject},
    {Action::downloadToPath, Group::files, actions::downloadToPath, Failures::answer},

    {Action::extractZip, Group::paths, actions::extractZip, Failures::answer},
    {Action::listDir, Group::paths, actions::listDir, Failures::answer},
    {Action::deletePath, Group::paths, actions::deletePath, Failures::answer},
    {Action::fileExists, Group::paths, actions::fileExists, Failures::reject},
    {Action::directoryExists, Group::paths, actions::directoryExists, Failures::reject},
    {Action::readSystemFile, Group::paths, actions::readSystemFile, Failures::reject},

    {Action::dartHttpRequest, Group::relay, actions::httpRequest, Failures::reject},

    {Action::setSystemUiOverlayStyle, Group::systemUi, actions::systemUiOverlayStyle, Failures::reject},

    {Action::getDeviceId, Group::device, actions::getDeviceId, Failures::reject},
    {Action::getDeviceInfo, Group::device, actions::getDeviceInfo, Failures::reject},
    {Action::getVersion, Group::device, actions::getVersion, Failures::reject},
    {Action::getBuildNumber, Group::device, actions::getBuildNumber, Failures::reject},
    {Action::getDeviceType, Group::device, actions::getDeviceType, Failures::reject},
    {Action::getFixedProjectId, Group::device, actions::getFixedProjectId, Failures::reject},
    {Action::getLocalServerUrl, Group::device, actions::getLocalServerUrl, Failures::reject},
    {Action::getSystemUptime, Group::device, actions::getSystemUptime, Failures::reject},
    {Action::getNetworkAddresses, Group::device, actions::getNetworkAddresses, Failures::reject},
    {Action::getAvailableStorageMB, Group::device, actions::getAvailableStorageMB, Failures::reject},

    {Action::enableWakelock, Group::system, actions::enableWakelock, Failures::answer},
    {Action::disableWakelock, Group::system, actions::disableWakelock, Failures::answer},
    {Action::setFullscreen, Group::system, actions::setFullscreen, Failures::answer},
    {Action::exitApp, Group::system, actions::exitApp, Failures::reject},
    {Action::spawnDetachedProcess, Group::system, actions::spawnDetachedProcess, Failures::answer},
    {Action::runCommand, Group::system, actions::runCommand, Failures::answer},
    {Action::launchUrl, Group::system, actions::launchUrl, Failures::answer},
    {Action::setPreferredOrientations, Group::system, actions::setPreferredOrientations, Failures::answer},
    {Action::setSystemUiMode, Group::system, actions::setSystemUiMode, Failures::answer},
    {Action::getSafeAreaInsets, Group::system, actions::getSafeAreaInsets, Failures::answer},
    {Action::hapticFeedback, Group::system, actions::hapticFeedback, Failures::answer},

    {Action::iapCheckAvailable, Group::purchases, actions::iapCheckAvailable, Failures::reject},
    {Action::iapBuyProduct, Group::purchases, actions::iapBuyProduct, Failures::reject},
    {Action::requestInAppReview, Group::purchases, actions::requestInAppReview, Failures::reject},
    {Action::initLocalNotifications, Group::notifications, actions::initLocalNotifications, Failures::answer},
    {Action::showLocalNotification, Group::notifications, actions::showLocalNotification, Failures::answer},

    {Action::initFirebaseApp, Group::push, actions::initFirebaseApp, Failures::answer},
    {Action::requestNotificationPermission, Group::push, actions::requestNotificationPermission,
     Failures::answer},
    {Action::startFcmListeners, Group::push, actions::startFcmListeners, Failures::answer},
    {Action::subscribeToTopic, Group::push, actions::subscribeToTopic, Failures::answer},
    {Action::unsubscribeFromTopic, Group::push, actions::unsubscribeFromTopic, Failures::answer},
    {Action::getFcmToken, Group::push, actions::getFcmToken, Failures::answer},
    {Action::getInitialFcmMessage, Group::push, actions::getInitialFcmMessage, Failures::answer},
};

// Makes the registry's handler for one row. The closure copies the function pointer and the
// reference to the services, not the row, so only the services have to be there still when a call
// starts.
ActionHandler bind(const Row& row, const ActionServices& services) {
    // This closure is no coroutine itself: it hands on the handler's awaitable, so errors and
    // exceptions reach whoever awaits it as they are.
    if (row.failures == Failures::reject)
        return [&services, handler = row.handler](const ActionCall& call) { return handler(services, call); };
    // This closure is a coroutine, and its captures live in the closure, not in the coroutine's
    // frame. The closure must therefore still exist when the awaitable is first resumed, and the
    // call until the very end, because its action name is read after the handler has finished.
    return [&services, handler = row.handler](const ActionCall& call) -> actions::Answer {
        std::string failure;
        // These actions answer what a library throws in them (a file-system call, the worker)
        // with their failure map too, like their own failures.
        try {
            // Awaiting inside the try block is what catches exceptions thrown after the handler
            // has suspended; an awaitable returned without co_await would carry them past the
            // catch.
            auto result = co_await handler(services, call);
            // A result passes through untouched, even a failure map the handler answered itself,
            // which is therefore not logged here. A rejection passes too, so it still fails the
            // page's promise although the row says answer.
            if (result || result.error().kind == CallError::Kind::rejected) co_return result;
            failure = std::move(result.error().text);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // For example, SAVE_BASE64_FILE with text that cannot be decoded arrives here with
        // "FormatException: Invalid base64 text", and the page's promise is fulfilled with that
        // text under "error".
        co_return loggedFailure(call.action, failure);
    };
}

}  // namespace

// Goes through the rows and looks each one's group up in the span, so a group named twice still
// sets its handlers once and an empty span sets none. The services are only bound here; the
// handlers read them when called.
void registerActions(ActionRegistry& registry, const ActionServices& services,
                     std::span<const ActionGroup> groups) {
    for (const Row& row : table)
        if (std::ranges::find(groups, row.group) != groups.end())
            registry.set(row.action, bind(row, services));
}

}  // namespace velquin
