#pragma once

// The tag each subsystem writes its log lines under, named once. Readers of the log (people,
// tests, the log tool's filters) know the subsystems by these texts, so they do not change.
namespace velquin::logName {

inline constexpr char app[] = "App";                  // configuration, device facts
inline constexpr char appShell[] = "AppShell";        // the shell screen and the start-up
inline constexpr char appVariant[] = "AppVariant";    // the app variant file
inline constexpr char bridge[] = "Bridge";            // the bridge's actions
inline constexpr char bridgeProto[] = "BridgeProto";  // the bridge's protocol: messages as they come
inline constexpr char crypto[] = "Crypto";
inline constexpr char fileServer[] = "FileServer";  // the loopback server
inline constexpr char httpClient[] = "HttpClient";  // the client's own requests
inline constexpr char links[] = "Links";            // links into the portal the desktop opened
inline constexpr char fsProbe[] = "FsProbe";        // FILE_EXISTS, DIR_EXISTS, READ_SYSTEM_FILE
inline constexpr char paymentWebView[] = "PaymentWebView";
inline constexpr char pushNotif[] = "PushNotif";    // local notifications and push messages
inline constexpr char sdkManager[] = "SdkManager";  // the bundles
inline constexpr char storage[] = "Storage";
inline constexpr char uptime[] = "Uptime";
inline constexpr char wakelock[] = "Wakelock";
inline constexpr char webViewHelpers[] = "WebViewHelpers";  // the payment redirects
// What escaped: a platform callback's error, an uncaught exception.
inline constexpr char platform[] = "Platform";
inline constexpr char uncaught[] = "Uncaught";

}  // namespace velquin::logName
