// Calls a portal makes, type-checked against the kit's declaration file: the right ones compile,
// and each marked wrong one must be refused (an unrefused one fails the check).
import * as velquin from "./velquin-bridge.js";

const record = await velquin.read({ namespace: "projects", projectId: "p1", key: "lessons/intro" });
if (record !== null) console.log(record.updatedAt, record.data);
await velquin.save({ path: "projects/p1/k", payload: { n: 1 }, etag: "v1" });
const version: string = await velquin.getAppVersion();
const exists: boolean = await velquin.fileExists("/etc/hostname");
const files = await velquin.listDir({ path: "/tmp", recursive: true });
if (files.success) for (const entry of files.entries) console.log(entry.name, entry.size);
else console.log(files.error);
const answer = await velquin.dartHttpRequest({ url: "https://example.net", payload: { responseType: "bytes" } });
console.log(answer.status, version, exists);
velquin.onProgress("DL", (event) => console.log(event.received / event.total));
const stop = velquin.on("FCM_FOREGROUND_MESSAGE", (message) => console.log(message.data["k"]));
stop();

// @ts-expect-error: not a namespace
await velquin.read({ namespace: "nope", key: "k" });
// @ts-expect-error: the answer is a text
const wrongVersion: number = await velquin.getAppVersion();
// @ts-expect-error: FILE_EXISTS takes the path itself
await velquin.fileExists({ path: "/x" });
// @ts-expect-error: no such event
velquin.on("NO_SUCH_EVENT", () => {});
// @ts-expect-error: url is required
await velquin.downloadFile({ path: "a.pdf" });
// @ts-expect-error: a failure has no entries
if (!files.success) console.log(files.entries);
console.log(wrongVersion);

// The answers are as exact as the client's: an etag only where one was saved, the facts by name,
// the launch modes and error texts the client knows, the actions it has.
if (record !== null && record.etag !== undefined) console.log(record.etag.length);
const info = await velquin.getDeviceInfo();
if ("hostName" in info) console.log(info.memorySize / 1024, info.systemGUID ?? "no id", info.platform);
await velquin.launchUrl({ url: "https://example.net", mode: "inAppWebView" });
const nothing: null = await velquin.call({ action: "READY" });
const listed: string[] = await velquin.call({ action: "LIST", path: "projects/p1" });
const known: velquin.BridgeErrorText = "Missing projectId";
const formed: velquin.BridgeErrorText = "Invalid URL: nope";
await velquin.save({ namespace: "__global", key: "k", payload: 1 });
console.log(nothing, listed, known, formed);

// @ts-expect-error: a record without an etag has no etag key, never null
const etagOrNull: string | null = record === null ? null : record.etag;
// @ts-expect-error: not a launch mode
await velquin.launchUrl({ url: "https://example.net", mode: "bogus" });
// @ts-expect-error: not a text the client answers
const anyText: velquin.BridgeErrorText = "whatever: text";
// @ts-expect-error: memory is a number of bytes
if ("hostName" in info) { const memory: string = info.memorySize; console.log(memory); }
// @ts-expect-error: no such fact
if ("hostName" in info) console.log(info.serialNumber);
// @ts-expect-error: no such action
await velquin.call({ action: "NOPE" });
// @ts-expect-error: the answer of READY is null
const notNull: string = await velquin.call({ action: "READY" });
// @ts-expect-error: a record of the projects namespace needs its project
await velquin.save({ namespace: "projects", key: "k", payload: 1 });
// @ts-expect-error: so does reading one
await velquin.read({ namespace: "projects", key: "k" });
console.log(etagOrNull, anyText, notNull);
