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
