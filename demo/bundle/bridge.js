// The client's bridge as every page of the portal reaches it.
window.bridge = (message) => window.webkit.messageHandlers.AppBridge.postMessage(message);
