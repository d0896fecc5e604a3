/*
 * Declares the coroutine functions that answer the bridge's actions, with one common signature so
 * that the action table can hold them as plain function pointers. A handler does nothing until its
 * awaitable is awaited; it then takes what it needs from the call and the services and ends with a
 * result or a CallError. Both parameters are references, which a coroutine does not copy, so the
 * services and the call must stay alive until the awaitable has finished.
 */
#pragma once
#include <boost/asio/awaitable.hpp>

#include "actions/action_services.hpp"
#include "bridge/action_registry.hpp"

// One named function per action, declared by group; the table in action_table.cpp says which
// action each one answers.
namespace velquin::actions {

// The action's BridgeResult or the CallError that rejects or fails it; see call_error.hpp.
using Answer = boost::asio::awaitable<CallResult>;

// storage_actions.cpp
Answer save(const ActionServices& services, const ActionCall& call);
// The storage handlers are registered with Failures::reject: a CallError from them fails the
// page's promise and is not turned into a map.
Answer read(const ActionServices& services, const ActionCall& call);
Answer deleteRecord(const ActionServices& services, const ActionCall& call);
Answer list(const ActionServices& services, const ActionCall& call);
Answer batchRead(const ActionServices& services, const ActionCall& call);
Answer clearProject(const ActionServices& services, const ActionCall& call);

// stream_actions.cpp
Answer initStream(const ActionServices& services, const ActionCall& call);
// Registered with Failures::reject, unlike the other stream handlers, so its failure fails the
// promise.
Answer disposeStream(const ActionServices& services, const ActionCall& call);
Answer decryptSegment(const ActionServices& services, const ActionCall& call);
Answer fetchDecryptedSegment(const ActionServices& services, const ActionCall& call);

// file_actions.cpp
Answer downloadFile(const ActionServices& services, const ActionCall& call);
Answer saveBase64File(const ActionServices& services, const ActionCall& call);
// Answers "success" false without an error text when the storage reports false; that is a result,
// not a failure.
Answer deleteFile(const ActionServices& services, const ActionCall& call);
// Stays pending while the host's save dialog is open, so the call and the services must last as
// long as the user takes.
Answer saveFileToDownloads(const ActionServices& services, const ActionCall& call);
// Answers Action::getAppSupportDir, and is the one file handler registered with Failures::reject.
Answer appSupportDir(const ActionServices& services, const ActionCall& call);
// Can send progress events to the page while it runs, apart from its final answer.
Answer downloadToPath(const ActionServices& services, const ActionCall& call);

// path_actions.cpp
Answer extractZip(const ActionServices& services, const ActionCall& call);
Answer listDir(const ActionServices& services, const ActionCall& call);
Answer deletePath(const ActionServices& services, const ActionCall& call);
// This handler and the two after it reject on failure, while the three before them answer with a
// failure map.
Answer fileExists(const ActionServices& services, const ActionCall& call);
Answer directoryExists(const ActionServices& services, const ActionCall& call);
Answer readSystemFile(const ActionServices& services, const ActionCall& call);

// relay_action.cpp
Answer httpRequest(const ActionServices& services, const ActionCall& call);

// system_ui_actions.cpp
Answer systemUiOverlayStyle(const ActionServices& services, const ActionCall& call);

// device_actions.cpp
Answer getDeviceId(const ActionServices& services, const ActionCall& call);
// Still answers the platform when the gathered details cannot be encoded as JSON.
Answer getDeviceInfo(const ActionServices& services, const ActionCall& call);
Answer getVersion(const ActionServices& services, const ActionCall& call);
Answer getBuildNumber(const ActionServices& services, const ActionCall& call);
Answer getDeviceType(const ActionServices& services, const ActionCall& call);
// Answers null, not an error, when there is no fixed project id.
Answer getFixedProjectId(const ActionServices& services, const ActionCall& call);
Answer getLocalServerUrl(const ActionServices& services, const ActionCall& call);
// A failed lookup is logged and not passed on by this handler and the two after it: they answer 0,
// an empty list and -1.
Answer getSystemUptime(const ActionServices& services, const ActionCall& call);
Answer getNetworkAddresses(const ActionServices& services, const ActionCall& call);
Answer getAvailableStorageMB(const ActionServices& services, const ActionCall& call);

// system_actions.cpp
Answer enableWakelock(const ActionServices& services, const ActionCall& call);
Answer disableWakelock(const ActionServices& services, const ActionCall& call);
Answer setFullscreen(const ActionServices& services, const ActionCall& call);
// The one system handler registered with Failures::reject.
Answer exitApp(const ActionServices& services, const ActionCall& call);
Answer spawnDetachedProcess(const ActionServices& services, const ActionCall& call);
Answer runCommand(const ActionServices& services, const ActionCall& call);
Answer launchUrl(const ActionServices& services, const ActionCall& call);
Answer setPreferredOrientations(const ActionServices& services, const ActionCall& call);
Answer setSystemUiMode(const ActionServices& services, const ActionCall& call);
Answer getSafeAreaInsets(const ActionServices& services, const ActionCall& call);
Answer hapticFeedback(const ActionServices& services, const ActionCall& call);

// purchase_actions.cpp
Answer iapCheckAvailable(const ActionServices& services, const ActionCall& call);
// As with the other purchase handlers, bind makes no failure map of a CallError from it; the
// promise fails.
Answer iapBuyProduct(const ActionServices& services, const ActionCall& call);
Answer requestInAppReview(const ActionServices& services, const ActionCall& call);
// notification_actions.cpp
Answer initLocalNotifications(const ActionServices& services, const ActionCall& call);
Answer showLocalNotification(const ActionServices& services, const ActionCall& call);

// push_actions.cpp
Answer initFirebaseApp(const ActionServices& services, const ActionCall& call);
// The push handlers are registered with Failures::answer, so their promise is fulfilled even on
// failure and the page has to look at "success".
Answer requestNotificationPermission(const ActionServices& services, const ActionCall& call);
Answer startFcmListeners(const ActionServices& services, const ActionCall& call);
Answer subscribeToTopic(const ActionServices& services, const ActionCall& call);
Answer unsubscribeFromTopic(const ActionServices& services, const ActionCall& call);
Answer getFcmToken(const ActionServices& services, const ActionCall& call);
Answer getInitialFcmMessage(const ActionServices& services, const ActionCall& call);

}  // namespace velquin::actions
