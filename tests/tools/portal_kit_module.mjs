// The kit's module in a page-like setting: the messages it sends for each kind of function, and
// the events it hands to its listeners (node, with a stand-in for the client's handler).
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";

const posted = [];
globalThis.window = new EventTarget();
window.location = { origin: "https://localhost:4443" };
const pageOwn = [];
window.SdkReceiveMessage = (event) => pageOwn.push(event);

const kit = await import(pathToFileURL(process.argv[2]).href);

// Without the client: no handler, and a call fails instead of hanging.
assert.equal(kit.isAvailable(), false);
await assert.rejects(kit.getAppVersion(), /not running inside the Velquin client/);

globalThis.webkit = {
  messageHandlers: { AppBridge: { postMessage: (message) => (posted.push(message), Promise.resolve("answer")) } },
};
assert.equal(kit.isAvailable(), true);

const cases = [
  [() => kit.getAppVersion(), { action: "GET_APP_VERSION" }],
  [() => kit.read({ namespace: "projects", projectId: "p1", key: "k" }),
   { namespace: "projects", projectId: "p1", key: "k", action: "READ" }],
  [() => kit.deleteRecord({ path: "projects/p1/k" }), { path: "projects/p1/k", action: "DELETE" }],
  // The argument's keys cannot change the action.
  [() => kit.save({ path: "projects/p1/k", payload: { n: 1 }, action: "DELETE" }),
   { path: "projects/p1/k", payload: { n: 1 }, action: "SAVE" }],
  [() => kit.fileExists("/tmp/x"), { action: "FILE_EXISTS", payload: "/tmp/x" }],
  [() => kit.downloadFile({ url: "https://cdn/a.pdf", path: "a.pdf" }),
   { action: "DOWNLOAD_FILE", payload: { url: "https://cdn/a.pdf", path: "a.pdf" } }],
  // A payload left out is not sent as a key.
  [() => kit.setSystemUiOverlayStyle(), { action: "SET_SYSTEM_UI_OVERLAY_STYLE" }],
  [() => kit.close(), { action: "CLOSE" }],
  [() => kit.dartHttpRequest({ url: "https://cdn/x", method: "GET" }),
   { url: "https://cdn/x", method: "GET", action: "DART_HTTP_REQUEST" }],
  [() => kit.call({ action: "GET_VERSION" }), { action: "GET_VERSION" }],
];
for (const [send, expected] of cases) {
  posted.length = 0;
  assert.equal(await send(), "answer");
  assert.deepEqual(posted, [expected]);
}

// Events: payload events to `on`, progress events (no payload) to `onProgress`; the page's own
// SdkReceiveMessage still gets every event.
const taps = [];
const progress = [];
const stopTaps = kit.on("LOCAL_NOTIFICATION_TAPPED", (payload) => taps.push(payload));
kit.onProgress("DL", (event) => progress.push(event));
kit.on("DL", () => assert.fail("a progress event reached an event listener"));
window.SdkReceiveMessage({ action: "LOCAL_NOTIFICATION_TAPPED", payload: { id: 7 } });
window.SdkReceiveMessage({ action: "DL", received: 1, total: 2, progress: 0.5, lesson: "a" });
window.SdkReceiveMessage({ action: "FCM_FOREGROUND_MESSAGE", payload: {} });
window.SdkReceiveMessage(null);
assert.deepEqual(taps, [{ id: 7 }]);
assert.deepEqual(progress, [{ action: "DL", received: 1, total: 2, progress: 0.5, lesson: "a" }]);
assert.equal(pageOwn.length, 4);

// Posted to the window: only the window's own messages from its own origin count.
const post = (data, origin, source) => {
  const message = new Event("message");
  Object.assign(message, { data, origin, source });
  window.dispatchEvent(message);
};
post({ action: "LOCAL_NOTIFICATION_TAPPED", payload: { id: 8 } }, "https://localhost:4443", window);
post({ action: "LOCAL_NOTIFICATION_TAPPED", payload: { id: 9 } }, "https://evil.example", window);
post({ action: "LOCAL_NOTIFICATION_TAPPED", payload: { id: 10 } }, "https://localhost:4443", {});
assert.deepEqual(taps, [{ id: 7 }, { id: 8 }]);

stopTaps();
window.SdkReceiveMessage({ action: "LOCAL_NOTIFICATION_TAPPED", payload: { id: 11 } });
assert.deepEqual(taps, [{ id: 7 }, { id: 8 }]);
console.log("portal kit module: ok");
