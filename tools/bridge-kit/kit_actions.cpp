#include "kit_actions.hpp"

#include <array>

namespace velquin::kit {

namespace {

using enum KitArgument;

// Short form for answers that carry no keys of their own. The bare name works because the
// TypeScript type Status has a default parameter of {}, which leaves { success: true } or {
// success: false; error?: string }. Rows whose success adds keys spell the type out, as "Status<{
// pid: number }>" does. The constant is a pointer to a string literal, which converts to the
// string_view field of a row and stays valid for the whole run. Renaming Status in the shared
// types means changing this text and those rows as well.
constexpr auto status = "Status";

// One row per wire text, in the order of the kit's functions. Argument and answer types follow what the
// handlers read and answer.
constexpr KitAction rows[] = {
    {"READY", none, "", "null",
     "Tells the client the page has started: the splash goes and the start timers stop."},
    {"SAVE", message, "RecordAddress & { payload: Json; etag?: string }", "null",
     "Writes a record, keeping its creation time; answers null whether or not the write succeeded."},
    {"READ", message, "RecordAddress", "StoredRecord | null",
     "Reads a whole record; null when there is none."},
    {"DELETE", message, "RecordAddress", "null", "Removes a record."},
    {"NAVIGATE", payload, "{ route: string; sdkId?: string } | string", "null",
     "Loads a bundle (by default the current one) at a route."},
    {"CLOSE", optionalMessage, "{ reason?: string; payload?: { reason?: string } }", "null",
     "Returns the client to its main bundle."},
    {"ERROR", optionalMessage, "{ error?: string; payload?: { error?: string } }", "null",
     "Reports an error of the page; the client logs it."},
    {"DART_HTTP_REQUEST", message,
     "{ url: string; method?: string; headers?: { [name: string]: string }; body?: Json; "
     "payload?: { responseType?: \"bytes\" | \"text\" } }",
     "HttpAnswer | HttpFailure",
     "Makes an HTTP request outside the browser's rules; every HTTP status is an answer, status 0 a "
     "failure."},
    {"BATCH_READ", optionalMessage, "{ reads?: RecordAddress[] }", "(StoredRecord | null)[]",
     "Reads several records, in order; null for each one that cannot be read."},
    {"LIST", message, "FolderAddress", "string[]", "Names of the records in a folder of records."},
    {"DOWNLOAD_FILE", payload, "{ url: string; path: string }",
     "Status<{ localUrl: string; path: string; downloadRoot?: string }>",
     "Downloads into the downloaded-files area and answers the file's URL on the client's own server."},
    {"DELETE_FILE", payload, "{ path: string }", status,
     "Deletes a file of the downloaded-files area; success false without error when there was none."},
    {"SAVE_BASE64_FILE", payload, "{ base64: string; path: string }",
     "Status<{ localUrl: string; path: string; downloadRoot?: string }>",
     "Writes decoded bytes into the downloaded-files area."},
    {"SAVE_FILE_TO_DOWNLOADS", payload, "{ filename: string; url?: string; base64?: string }",
     "Status<{ path: string }>", "Asks the user where to save a file, then writes it there."},
    {"INIT_STREAM", payload, "{ assetId: string; keyHex: string; ivHex: string }",
     "Status<{ streamId: string; keyHex: string; ivHex: string }>",
     "Opens a decryption session for protected media (AES-CTR)."},
    {"DISPOSE_STREAM", payload, "{ streamId: string }", status, "Closes a decryption session."},
    {"FETCH_DECRYPTED_SEGMENT", payload, "{ streamId: string; url: string }", "Status<{ data: string }>",
     "Fetches a media segment and answers it decrypted, as base64."},
    {"DECRYPT_SEGMENT", payload, "{ streamId: string; encryptedData: string; segmentIndex?: number }",
     "Status<{ data: string }>", "Decrypts a media segment given as base64."},
    {"GET_DEVICE_ID", none, "", "string", "The device's identifier."},
    {"GET_DEVICE_INFO", none, "", "DeviceInfo | { platform: \"linux\" }",
     "Facts about the device (docs/device.md); the platform alone when they cannot be encoded (a host "
     "name that is not UTF-8)."},
    {"GET_APP_VERSION", none, "", "string", "The client's version."},
    {"GET_BUILD_NUMBER", none, "", "string", "The client's build number."},
    {"GET_DEVICE_TYPE", none, "", "\"desktop\"", "The kind of device: always \"desktop\"."},
    {"GET_FIXED_PROJECT_ID", none, "", "string | null", "The project this build is tied to, if any."},
    {"GET_LOCAL_SERVER_URL", none, "", "string | null",
     "The base URL of the client's own HTTPS server; null before it has started."},
    {"GET_SYSTEM_UPTIME", none, "", "number", "Milliseconds since the machine started."},
    {"GET_AVAILABLE_STORAGE_MB", none, "", "number",
     "Free disk space in MB; -1 when unknown. A null answer of the platform becomes -1 with no log line; "
     "the other failures are logged."},
    {"RUN_COMMAND", payload, "{ command: string; args?: string[] }",
     "Status<{ exitCode: number; stdout: string; stderr: string; truncated?: true }>",
     "Runs a command and answers its output (truncated: more than 8 MiB of a stream was dropped)."},
    {"ENABLE_WAKELOCK", none, "", status, "Keeps the display awake."},
    {"DISABLE_WAKELOCK", none, "", status, "Lets the display sleep again."},
    {"FILE_EXISTS", payload, "string", "boolean", "Whether a file (not a directory) exists at a path."},
    {"DIR_EXISTS", payload, "string", "boolean", "Whether a directory exists at a path."},
    {"READ_SYSTEM_FILE", payload, "string", "string | null",
     "The text of a UTF-8 file at a path; null when there is none or it cannot be read."},
    {"GET_NETWORK_ADDRESSES", none, "", "NetworkAddress[]",
     "The machine's network interfaces and addresses."},
    {"CLEAR_PROJECT", payload, "string", status, "Removes everything stored for one project (the argument)."},
    {"IAP_CHECK_AVAILABLE", none, "", "{ available: boolean }", "Whether in-app purchases are available."},
    {"IAP_BUY_PRODUCT", payload, "{ productId: string; txnId: string }", "PurchaseOutcome",
     "Runs an in-app purchase."},
    {"REQUEST_IN_APP_REVIEW", none, "", status, "Asks the system for its rating prompt."},
    {"SET_PREFERRED_ORIENTATIONS", payload, "{ orientations: string[] }", status,
     "Sets the allowed orientations."},
    {"SET_SYSTEM_UI_MODE", payload, "{ mode?: string; overlays?: string[] }", status,
     "Sets the system UI mode."},
    {"SET_SYSTEM_UI_OVERLAY_STYLE", optionalPayload, "{ brightness?: string; navColor?: string }", status,
     "Sets the system bar style; navColor (#RRGGBB or #AARRGGBB) also colours the client around the page."},
    {"GET_SAFE_AREA_INSETS", none, "", "SafeAreaInsets", "The safe-area insets of the window."},
    {"HAPTIC_FEEDBACK", payload, "{ type?: string }", status, "Plays haptic feedback."},
    {"LAUNCH_URL", payload, "{ url: string; mode?: LaunchMode }", status, "Opens a URL with the system."},
    {"OPEN_WEBVIEW", optionalPayload, "{ url: string; title?: string; initScript?: string }",
     "Status<{ outcome: string | null }>",
     "Opens the checkout web view and answers its outcome when it closes (null: closed without one). "
     "One checkout at a time: while one is open, another answers success false with \"A payment is "
     "already open\"."},
    {"GET_APP_SUPPORT_DIR", none, "", "Status<{ path: string }>", "The client's data directory."},
    {"DOWNLOAD_TO_PATH", payload,
     "{ url: string; destPath: string; headers?: { [name: string]: string }; progressAction?: string; "
     "progressMeta?: JsonObject }",
     "Status<{ filePath: string; size: number }>",
     "Downloads to a path; with progressAction, progress events of that name (see onProgress)."},
    {"EXTRACT_ZIP", payload, "{ zipPath: string; destDir?: string; wipeDest?: boolean }",
     "Status<{ extractDir: string; fileCount: number }>", "Unpacks a ZIP archive."},
    {"LIST_DIR", payload, "{ path: string; recursive?: boolean }", "Status<{ entries: DirectoryEntry[] }>",
     "Lists a directory."},
    {"DELETE_PATH", payload, "{ path: string }", "Status<{ deleted: boolean }>",
     "Deletes a file or directory inside the client's data directory."},
    {"SPAWN_DETACHED_PROCESS", payload, "{ exePath: string; args?: string[] }", "Status<{ pid: number }>",
     "Starts a program that outlives the client."},
    {"EXIT_APP", optionalPayload, "{ delayMs?: number; code?: number; reason?: string }",
     "Status<{ delayMs: number; code: number }>", "Quits the client after a delay."},
    {"SET_FULLSCREEN", optionalPayload, "{ enabled?: boolean }", status, "Enters or leaves full screen."},
    {"INIT_FIREBASE_APP", payload,
     "{ apiKey: string; appId: string; messagingSenderId: string; projectId: string; [option: string]: Json "
     "}",
     "Status<{ name: string }>", "Initialises push messaging."},
    {"INIT_LOCAL_NOTIFICATIONS", payload,
     "{ defaultIcon: string; channel?: { id: string; name: string; description?: string; importance?: number "
     "| "
     "string } }",
     status, "Initialises local notifications; taps arrive as LOCAL_NOTIFICATION_TAPPED events."},
    {"REQUEST_NOTIFICATION_PERMISSION", optionalPayload,
     "{ alert?: boolean; badge?: boolean; sound?: boolean }",
     "Status<{ authorizationStatus: \"authorized\" | \"denied\" | \"notDetermined\" | \"provisional\" }>",
     "Asks for permission to show notifications."},
    {"START_FCM_LISTENERS", none, "", "Status<{ alreadyStarted?: boolean }>",
     "Starts forwarding push messages as FCM_FOREGROUND_MESSAGE and FCM_MESSAGE_OPENED_APP events."},
    {"SUBSCRIBE_TO_TOPIC", payload, "{ topic: string }", "Status<{ topic: string }>",
     "Subscribes to a push topic."},
    {"UNSUBSCRIBE_FROM_TOPIC", payload, "{ topic: string }", "Status<{ topic: string }>",
     "Unsubscribes from a push topic."},
    {"GET_FCM_TOKEN", none, "", "Status<{ token: string | null }>", "The push token."},
    {"GET_INITIAL_FCM_MESSAGE", none, "", "Status<{ message: PushMessage | null }>",
     "The push message whose notification started the client, if any."},
    {"SHOW_LOCAL_NOTIFICATION", payload,
     "{ id: number; iconResName: string; title?: string; body?: string; channelId?: string; channelName?: "
     "string; "
     "channelDescription?: string; payload?: string; actions?: { id: string; title: string }[] }",
     status, "Shows a local notification; a click on one of its actions reports that action's id."},
    {"START_LINK_LISTENER", none, "", "Status<{ alreadyStarted?: boolean }>",
     "Takes links into the portal as LINK_OPENED events, starting with one kept since the client started."},
};

constexpr KitEvent events[] = {
    {"FCM_FOREGROUND_MESSAGE", "PushMessage"},
    {"FCM_MESSAGE_OPENED_APP", "PushMessage"},
    {"LOCAL_NOTIFICATION_TAPPED", "NotificationTap"},
    {"LINK_OPENED", "OpenedLink"},
};

// TypeScript source in a raw string, so quotes, line breaks and the doc comments inside are part
// of the text. A closing parenthesis directly followed by a double quote would end the literal
// early; the text "projects") is fine because there the quote comes first. Status<{ pid: number }>
// expands to ({ success: true } & { pid: number }) | { success: false; error?: string }, so a page
// has to test success before the compiler lets it read pid. In DownloadProgress the index
// signature accepts the caller's progressMeta keys, and the named fields must stay assignable to
// Json for it to compile.
constexpr std::string_view types = R"(/** A JSON value as the bridge carries it. */
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** The storage namespaces; also the directory names below the client's data directory. */
export type Namespace = "__global" | "projects" | "static-sdk-assets" | "downloaded-files";
/**
 * A record: namespace, project (namespace "projects", where it is needed) and "/"-separated key, or
 * the path form "projects/p1/lessons/intro".
 */
export type RecordAddress =
  | { namespace: "projects"; projectId: string; key: string }
  | { namespace: Exclude<Namespace, "projects">; projectId?: string; key: string }
  | { path: string };
/** A folder of records, addressed like a record. */
export type FolderAddress = { namespace: Namespace; projectId?: string; key?: string } | { path: string };
export interface StoredRecord {
  createdAt: string;
  updatedAt: string;
  /** Only on a record saved with an etag. */
  etag?: string;
  data: Json;
}

/** The facts of GET_DEVICE_INFO; docs/device.md says where each comes from. */
export interface DeviceInfo {
  computerName: string;
  hostName: string;
  arch: string;
  model: string;
  modelName: string;
  kernelVersion: string;
  osRelease: string;
  majorVersion: number;
  minorVersion: number;
  patchVersion: number;
  activeCPUs: number;
  /** Bytes. */
  memorySize: number;
  /** Hz; 0 when unknown. */
  cpuFrequency: number;
  /** The device id, when the machine has one. */
  systemGUID?: string;
  platform: "linux";
}

/** How LAUNCH_URL opens its URL; any other text is taken as "externalApplication". */
export type LaunchMode =
  | "externalApplication"
  | "externalNonBrowserApplication"
  | "inAppBrowserView"
  | "inAppWebView"
  | "platformDefault";

/** A status map: success with the action's own keys, or a failure with its text. */
export type Status<T extends object = {}> = ({ success: true } & T) | { success: false; error?: string };

export interface HttpAnswer {
  status: number;
  /** The body: text, or base64 when responseType was "bytes". */
  payload: string;
  headers: { [name: string]: string };
}
export interface HttpFailure {
  status: 0;
  error: string;
}
export interface DirectoryEntry {
  name: string;
  path: string;
  isFile: boolean;
  isDir: boolean;
  size: number | null;
}
export interface NetworkAddress {
  interface: string;
  address: string;
  type: string;
}
export interface SafeAreaInsets {
  top: number;
  bottom: number;
  left: number;
  right: number;
}
export type PurchaseOutcome =
  | { status: "SUCCESS"; purchaseId: Json; productId: string; transactionDate: Json; appBundleId: string }
  | { status: "ALREADY_PURCHASED"; purchaseId: Json; productId: string; originalAppAccountToken: Json }
  | { status: "CANCELLED" }
  | { status: "FAILED"; error: string };

/** A push message. */
export interface PushMessage {
  messageId: string | null;
  from: string | null;
  category: string | null;
  collapseKey: string | null;
  data: { [key: string]: string };
  notification: {
    title: string | null;
    body: string | null;
    android: { channelId: Json; imageUrl: Json } | null;
  } | null;
  sentTime: number | null;
  ttl: number | null;
}
/** A tap on a local notification. */
export interface NotificationTap {
  id: number;
  actionId: string | null;
  input: string | null;
  payload: string | null;
  notificationResponseType: string;
}
/** A link into the portal (<scheme>://...) the desktop opened the client with, exactly as given: data to read, never to run. */
export interface OpenedLink {
  url: string;
}
/** A progress event of DOWNLOAD_TO_PATH; the keys of its progressMeta stand beside these. */
export interface DownloadProgress {
  action: string;
  received: number;
  /** -1 when the length is not announced. */
  total: number;
  /** received / total, 0 when the total is unknown. */
  progress: number;
  [meta: string]: Json;
}
)";

}  // namespace

// The generator looks up each library action here by scanning for the first row with the same wire
// text, so a wire text must appear once; a second row would never be used. It keeps pointers to
// the rows in its KitFunction list, which works because the array has static storage. A missing
// row, a row for an unknown action, or an argument on an action whose input is ActionInput::none
// makes it exit with 1 before it writes either file. The functions are collected in the order of
// the library's table, so the order of the rows does not affect that list.
std::span<const KitAction> kitActions() {
    // The span takes its length from the array type, so a new row needs no count to be updated. In
    // a new row the KitArgument decides where the argument lands: SAVE uses message, so its path
    // and payload keys stand beside action, while DELETE_PATH uses payload, so its whole object
    // goes under the message's payload key. A payload may also be a bare string, as for
    // FILE_EXISTS, whereas the message forms need an object because its keys become the message's
    // keys.
    return rows;
}
// Gives the event rows in the order they are written above. The span refers to the static array
// itself, so a caller may keep it, or a pointer to one of its rows, for the whole run.
std::span<const KitEvent> kitEvents() {
    // As with the actions, the length comes from the array, so adding an event means adding its
    // row and, if its payload is new, an exported type of that name.
    return events;
}
// Returns the declarations that the answer, argument and event strings rely on by name, such as
// RecordAddress, StoredRecord and PushMessage. Text that uses those strings is valid TypeScript
// only together with this block.
std::string_view sharedTypes() {
    // The view covers the whole literal without its terminating null. It starts at the first doc
    // comment, with no blank line before it, and ends with a line feed, so text appended after it
    // begins on a new line.
    return types;
}

}  // namespace velquin::kit
