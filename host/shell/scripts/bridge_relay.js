// Isolated world "appbridge", every frame, at document start: the only place that can reach the
// native handler. It adds what the frame itself says its origin and path are; the page cannot
// change these values in this world, and native code checks them.
(() => {
  const handlers = window.webkit.messageHandlers;
  window.addEventListener('__appbridge_req', async (event) => {
    let id = null;
    try {
      const request = JSON.parse(event.detail);
      id = request.id;
      const value = await handlers.AppBridge.postMessage(JSON.stringify({
        origin: location.origin, windowOrigin: String(window.origin), path: location.pathname,
        args: request.args,
      }));
      window.dispatchEvent(new CustomEvent('__appbridge_res', { detail: JSON.stringify({ id, ok: true, value }) }));
    } catch (error) {
      const message = error && error.message ? error.message : String(error);
      window.dispatchEvent(new CustomEvent('__appbridge_res', { detail: JSON.stringify({ id, ok: false, error: message }) }));
    }
  });
  // The window's own document describes what it plays; whether that reaches the desktop is decided
  // natively from the values added here.
  window.addEventListener('__appmedia', (event) => {
    try {
      handlers.AppMedia.postMessage(JSON.stringify({
        origin: location.origin, windowOrigin: String(window.origin), path: location.pathname,
        top: window === window.top, state: String(event.detail),
      }));
    } catch (_) {}
  });
  window.addEventListener('__appconsole', (event) => {
    try {
      handlers.AppConsole.postMessage(JSON.stringify({
        origin: location.origin, windowOrigin: String(window.origin), path: location.pathname,
        line: String(event.detail),
      }));
    } catch (_) {}
  });
})();
