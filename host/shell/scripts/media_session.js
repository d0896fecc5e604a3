// Page world, the window's own document only, at document start: what the page says it plays
// through navigator.mediaSession (and what its media elements do) goes to the isolated world as
// "__appmedia" events with JSON text; the desktop's presses come back as "__appmedia_action" and
// reach the page's own action handlers, or the playing element when the page set none.
(() => {
  const session = navigator.mediaSession;
  if (window.top !== window || !session || window.__velquinMedia) return;
  Object.defineProperty(window, '__velquinMedia', { value: true });
  const handlers = new Map();
  let positionState = null;  // { duration, position, rate, at } from setPositionState
  let element = null;        // the media element that played last
  let artwork = { src: '', data: '' };
  let queued = false;

  const post = (state) => {
    try {
      window.dispatchEvent(new CustomEvent('__appmedia', { detail: JSON.stringify(state) }));
    } catch (_) {}
  };
  const text = (value) => (typeof value === 'string' ? value : '');
  const finite = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

  // The largest image the page offers, by its declared sizes.
  const bestArtwork = (metadata) => {
    let best = null, bestArea = -1;
    for (const image of (metadata && metadata.artwork) || []) {
      if (!image || !image.src) continue;
      let area = 0;
      for (const size of String(image.sizes || '').split(/\s+/)) {
        const match = /^(\d+)[xX](\d+)$/.exec(size);
        if (match) area = Math.max(area, Number(match[1]) * Number(match[2]));
      }
      if (area > bestArea) { best = image; bestArea = area; }
    }
    return best ? new URL(best.src, document.baseURI).href : '';
  };
  // The desktop cannot read the page's loopback address: the image travels as a data: URL,
  // read where the page may read it (its own origin, or another that allows it).
  const artworkLimit = 1 << 20;
  const fetchArtwork = (src) => {
    artwork = { src, data: '' };
    if (!src) return;
    fetch(src, { credentials: 'same-origin' })
      .then((response) => (response.ok ? response.blob() : null))
      .then((blob) => new Promise((resolve) => {
        if (!blob || !/^image\//.test(blob.type) || blob.size > artworkLimit) return resolve('');
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.onerror = () => resolve('');
        reader.readAsDataURL(blob);
      }))
      .catch(() => '')
      .then((data) => {
        if (artwork.src !== src || !data) return;
        artwork.data = data;
        changed();
      });
  };

  const playing = () => element !== null && !element.paused && !element.ended;
  const state = () => {
    const metadata = session.metadata;
    const src = bestArtwork(metadata);
    if (src !== artwork.src) fetchArtwork(src);
    let playback = session.playbackState;
    if (playback !== 'playing' && playback !== 'paused') playback = playing() ? 'playing' : element ? 'paused' : 'none';
    const actions = [...handlers.keys()];
    // Without the page's own handlers, the element that plays is paused, played and sought.
    if (element) for (const action of ['play', 'pause', 'seekto']) if (!handlers.has(action)) actions.push(action);
    let duration = null, position = 0, rate = 1;
    if (positionState) {
      ({ duration, rate } = positionState);
      position = positionState.position + (playback === 'playing' ? rate * (performance.now() - positionState.at) / 1000 : 0);
    } else if (element) {
      duration = finite(element.duration);
      position = finite(element.currentTime) || 0;
      rate = finite(element.playbackRate) || 1;
    }
    if (duration !== null && position > duration) position = duration;
    return {
      active: metadata !== null || element !== null,
      title: text(metadata && metadata.title), artist: text(metadata && metadata.artist),
      album: text(metadata && metadata.album), artwork: artwork.data,
      playback, actions, duration, position: Math.max(0, position), rate,
    };
  };
  // Changes in one turn (metadata, then handlers, then play) go as one message.
  const changed = () => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => { queued = false; post(state()); });
  };

  const prototype = Object.getPrototypeOf(session);
  const wrapSetter = (target, name) => {
    const descriptor = Object.getOwnPropertyDescriptor(target, name);
    if (!descriptor || !descriptor.set) return;
    Object.defineProperty(target, name, {
      ...descriptor,
      set(value) { descriptor.set.call(this, value); changed(); },
    });
  };
  wrapSetter(prototype, 'metadata');
  wrapSetter(prototype, 'playbackState');
  if (window.MediaMetadata) for (const name of ['title', 'artist', 'album', 'artwork']) wrapSetter(MediaMetadata.prototype, name);
  const setActionHandler = prototype.setActionHandler;
  prototype.setActionHandler = function (action, handler) {
    const result = setActionHandler.call(this, action, handler);
    if (typeof handler === 'function') handlers.set(String(action), handler);
    else handlers.delete(String(action));
    changed();
    return result;
  };
  const setPositionState = prototype.setPositionState;
  if (setPositionState) {
    prototype.setPositionState = function (position) {
      const result = setPositionState.call(this, position);
      positionState = position && finite(position.duration) !== null
        ? { duration: position.duration, position: finite(position.position) || 0, rate: finite(position.playbackRate) || 1, at: performance.now() }
        : null;
      changed();
      return result;
    };
  }

  for (const type of ['play', 'playing', 'pause', 'ended', 'seeked', 'ratechange', 'durationchange', 'emptied']) {
    window.addEventListener(type, (event) => {
      if (!(event.target instanceof HTMLMediaElement)) return;
      if (type === 'play' || type === 'playing' || element === null) element = event.target;
      if (event.target === element) changed();
    }, true);
  }

  const call = (action, details) => {
    const handler = handlers.get(action);
    if (!handler) return false;
    try { handler({ action, ...details }); } catch (error) { console.error(error); }
    return true;
  };
  window.addEventListener('__appmedia_action', (event) => {
    let press;
    try { press = JSON.parse(event.detail); } catch (_) { return; }
    const current = state();
    switch (press.action) {
      case 'seekby': {
        const time = Math.max(0, current.position + press.offset);
        if (call('seekto', { seekTime: time })) return;
        if (call(press.offset < 0 ? 'seekbackward' : 'seekforward', { seekOffset: Math.abs(press.offset) })) return;
        if (element) element.currentTime = time;
        return;
      }
      case 'seekto':
        if (!call('seekto', { seekTime: press.time }) && element) element.currentTime = press.time;
        return;
      case 'stop':
        if (!call('stop', {}) && element) element.pause();
        return;
      case 'play':
      case 'pause':
        if (!call(press.action, {}) && element) press.action === 'play' ? element.play().catch(() => {}) : element.pause();
        return;
      default:
        call(press.action, {});
    }
  });
  // A new document starts without a player; one that goes takes its player with it.
  // A page kept for "back" comes back with it.
  window.addEventListener('pagehide', () => post({ active: false }));
  window.addEventListener('pageshow', (event) => { if (event.persisted) changed(); });
  post({ active: false });
})();
