// Page world, every frame, at document start: the page's AppBridge and console, carried to the
// isolated world as DOM events with JSON text (objects would be cloned, functions lost).
(() => {
  if (window.__velquinBridge) return;
  let next = 0;
  const pending = new Map();
  window.addEventListener('__appbridge_res', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value);
    else waiter.reject(new Error(reply.error));
  });
  const postMessage = (message) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new CustomEvent('__appbridge_req', { detail: JSON.stringify({ id, args: [message] }) }));
  });
  const handler = Object.freeze({ postMessage });
  Object.defineProperty(window, '__velquinBridge', { value: handler });
  try {
    Object.defineProperty(window.webkit.messageHandlers, 'AppBridge', { value: handler });
  } catch (_) {}
  if (!window.webkit || !window.webkit.messageHandlers || window.webkit.messageHandlers.AppBridge !== handler) {
    try {
      Object.defineProperty(window, 'webkit', { value: { messageHandlers: { AppBridge: handler } }, configurable: true });
    } catch (_) {}
  }
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.stack || String(value);
    try { return JSON.stringify(value); } catch (_) { return String(value); }
  };
  for (const level of ['log', 'info', 'debug', 'warn', 'error']) {
    const original = console[level];
    console[level] = function (...values) {
      try {
        window.dispatchEvent(new CustomEvent('__appconsole', { detail: JSON.stringify({ level, text: values.map(text).join(' ') }) }));
      } catch (_) {}
      return original.apply(this, values);
    };
  }
  window.addEventListener('error', (event) => console.error(event.message + ' (' + event.filename + ':' + event.lineno + ')'));
  window.addEventListener('unhandledrejection', (event) => console.error('Unhandled rejection: ' + text(event.reason)));
})();
