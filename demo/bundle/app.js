// The demo portal, written against the client's bridge kit (velquin-bridge.js, copied into the
// bundle from sdk/ by scripts/demo_cdn.sh).
import * as velquin from './velquin-bridge.js';

/** @param {string} id @returns {any} */
const $ = (id) => document.getElementById(id);
/** @param {string} id @param {unknown} value */
const show = (id, value) => { $(id).textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2); };
/** @type {{ namespace: 'projects', projectId: string }} */
const project = { namespace: 'projects', projectId: 'demo' };

// Events from the client: download progress.
velquin.onProgress('DEMO_PROGRESS', (event) => {
  $('progress').value = event.progress;
  $('progressText').textContent = event.total > 0 ? `${Math.round(event.progress * 100)} %` : `${event.received} bytes`;
});

/** @param {string} iso */
const when = (iso) => new Date(iso).toLocaleString([], { dateStyle: 'medium', timeStyle: 'medium' });
$('save').onclick = async () => {
  await velquin.save({ ...project, key: 'notes/first', payload: { text: $('note').value } });
  show('records', 'Saved your note.');
};
$('list').onclick = async () => {
  const names = await velquin.list({ ...project, key: 'notes' });
  show('records', names.length ? `Notes kept: ${names.join(', ')}` : 'No notes kept yet.');
  return names;
};
$('read').onclick = async () => {
  const record = await velquin.read({ ...project, key: 'notes/first' });
  const data = record && typeof record.data === 'object' && record.data !== null && !Array.isArray(record.data) ? record.data : {};
  show('records', record === null ? 'No note kept yet.'
    : `“${data.text ?? ''}”\nSaved ${when(record.updatedAt)} (first kept ${when(record.createdAt)}).`);
  return record;
};

/** @type {string | null} */
let streamId = null;
$('download').onclick = async () => {
  const support = await velquin.getAppSupportDir();
  if (!support.success) { $('progressText').textContent = support.error; return; }
  const result = await velquin.downloadToPath({
    url: `${DEMO.cdn}/media/tone.enc`, destPath: `${support.path}/downloaded-files/demo/tone.enc`, progressAction: 'DEMO_PROGRESS',
  });
  if (!result.success) { $('progressText').textContent = result.error; return; }
  if (streamId) await velquin.disposeStream({ streamId });
  const stream = await velquin.initStream({ assetId: 'tone', keyHex: DEMO.keyHex, ivHex: DEMO.ivHex });
  if (!stream.success) { $('progressText').textContent = stream.error; return; }
  streamId = stream.streamId;
  $('player').src = `${location.origin}/decrypt-audio?sid=${encodeURIComponent(stream.streamId)}&p=demo/tone.enc`;
  // The client lets its own pages play without a further click, so this plays although the
  // download took a while after the click.
  $('player').play().catch((/** @type {unknown} */ error) => {
    $('progressText').textContent = `Could not play: ${error instanceof Error ? error.message : String(error)}`;
  });
};

// The Device card: facts asked once, the uptime ticking every second.
/** @template T @param {() => Promise<T>} question @returns {Promise<T | string>} */
const ask = async (question) => {
  try { return await question(); } catch (error) { return `(${error instanceof Error ? error.message : String(error)})`; }
};
/** @param {number} ms */
const duration = (ms) => {
  const s = Math.floor(ms / 1000);
  const parts = [[Math.floor(s / 86400), 'd'], [Math.floor(s / 3600) % 24, 'h'], [Math.floor(s / 60) % 60, 'min'], [s % 60, 's']];
  return parts.filter(([n], i) => Number(n) > 0 || i === 3).map(([n, unit]) => `${n} ${unit}`).join(' ');
};
/** @param {unknown} bytes */
const gib = (bytes) => `${(Number(bytes) / 2 ** 30).toFixed(1)} GiB`;
$('device').onclick = async () => {
  const info = await ask(velquin.getDeviceInfo);
  const version = await ask(velquin.getAppVersion);
  const build = await ask(velquin.getBuildNumber);
  const storage = await ask(velquin.getAvailableStorageMb);
  const addresses = await ask(velquin.getNetworkAddresses);
  if (typeof info === 'object' && 'hostName' in info) {
    show('computer', info.computerName === info.hostName ? String(info.hostName) : `${info.computerName} (${info.hostName})`);
    show('system', `${info.osRelease}, kernel ${info.kernelVersion}, ${info.platform}`);
    const ghz = Number(info.cpuFrequency) > 0 ? `, ${(Number(info.cpuFrequency) / 1e9).toFixed(1)} GHz` : '';
    show('hardware', `${info.model} (${info.arch}), ${info.activeCPUs} CPUs${ghz}, ${gib(info.memorySize)} memory`);
  } else {
    show('computer', info);
  }
  show('version', `${version} (build ${build})`);
  show('storage', typeof storage === 'number' && storage >= 0 ? `${(storage / 1024).toFixed(1)} GiB` : 'unknown');
  show('addresses', Array.isArray(addresses) && addresses.length
    ? addresses.map((a) => `${a.interface} ${a.address} (${a.type})`).join('\n') : 'none');
  return info;
};
const tick = async () => {
  const uptime = await ask(velquin.getSystemUptime);
  show('uptime', typeof uptime === 'number' ? duration(uptime) : uptime);
};
$('device').onclick();
tick();
setInterval(tick, 1000);

$('relay').onclick = async () => {
  const answer = await velquin.dartHttpRequest({ url: `${DEMO.cdn}/hello.json`, method: 'GET' });
  if ('error' in answer) { show('relayOut', `The request failed: ${answer.error}`); return answer; }
  let body = answer.payload;
  try { body = JSON.stringify(JSON.parse(body), null, 2); } catch (_) { /* not JSON: as it came */ }
  show('relayOut', `HTTP ${answer.status}, ${answer.headers['content-type'] ?? 'no type'}\n${body}`);
  return answer;
};

// The Notifications card: one notification per click, its taps shown as they arrive.
let notifications = 0;
velquin.on('LOCAL_NOTIFICATION_TAPPED', (tap) => show('tapped',
  `${tap.actionId ? `"${tap.actionId}" on notification` : 'Notification'} ${tap.id} tapped, payload ${tap.payload}`));
$('notify').onclick = async () => {
  if (notifications === 0) {
    const ready = await velquin.initLocalNotifications({ defaultIcon: 'velquin', channel: { id: 'demo', name: 'Demo', importance: 'high' } });
    if (!ready.success) { show('notifyStatus', ready.error); return ready; }
  }
  notifications += 1;
  const shown = await velquin.showLocalNotification({
    id: notifications, iconResName: 'velquin', title: 'Your lesson is ready',
    body: `Lesson ${notifications} is waiting for you.`, payload: `lesson-${notifications}`,
    actions: [{ id: 'later', title: 'Remind me later' }],
  });
  show('notifyStatus', shown.success ? `Notification ${notifications} shown.` : shown.error);
  return shown;
};

$('lessons').onclick = () => velquin.navigate({ route: '/lessons' });
/** The outcome string of a checkout ("qv_pay_status=...&..."), or null when the buyer left. @param {string | null} outcome */
const showOutcome = (outcome) => {
  const fields = new URLSearchParams(outcome ?? '');
  const paid = outcome !== null && fields.get('qv_pay_status') === 'success';
  $('outcome').hidden = false;
  $('outcome').className = paid ? 'banner' : 'banner failure';
  $('outcome').textContent = outcome === null ? 'Checkout closed without paying.'
    : paid ? `Payment succeeded: order ${fields.get('qv_order_ids')} (${fields.get('qv_order_amount')})`
      : 'Payment failed.';
  console.log(`demo outcome: ${$('outcome').textContent}`);
  console.log(`demo outcome string: ${outcome}`);
};
// The checkout opens over the portal; its outcome is the answer.
$('checkout').onclick = async () => {
  const auto = window.DEMO && DEMO.selfTest ? '?auto=1' : '';
  const answer = await velquin.openWebview({ url: `${DEMO.cdn}/checkout.html${auto}`, title: 'Buy the course' });
  if (answer.success) showOutcome(answer.outcome);
};

// A checkout run in this page itself comes back with its outcome in the query.
if (new URLSearchParams(location.search).get('qv_pay_status')) showOutcome(location.search.slice(1));
window.__appNavBackPressed = () => window.scrollTo({ top: 0, behavior: 'smooth' });

// For the tests: every feature once, each result on the console (which reaches the client's log).
async function selfTest() {
  /** @param {string} what @param {unknown} value */
  const report = (what, value) => console.log(`demo ${what}: ${typeof value === 'string' ? value : JSON.stringify(value)}`);
  await $('save').onclick();
  report('records', (await $('read').onclick())?.data);
  report('relay', (await $('relay').onclick()).status);
  report('device platform', (await $('device').onclick()).platform);
  let progressEvents = 0;
  const stopCounting = velquin.onProgress('DEMO_PROGRESS', () => { progressEvents += 1; });
  const player = $('player');
  const metadata = new Promise((resolve) => player.addEventListener('loadedmetadata', resolve, { once: true }));
  // Pressed by the page itself, with no click at all: the client's own pages may play.
  const playing = new Promise((resolve) => player.addEventListener('playing', resolve, { once: true }));
  await $('download').onclick();
  stopCounting();
  report('progress events', progressEvents > 0 ? 'yes' : 'none');
  await metadata;
  report('audio duration', player.duration.toFixed(1));
  await playing;
  report('audio playing', player.paused ? 'no' : 'yes');
  const seeked = new Promise((resolve) => player.addEventListener('seeked', resolve, { once: true }));
  player.currentTime = 4;
  await seeked;
  report('audio seeked to', player.currentTime.toFixed(1));
  player.pause();
  // Last, as a buyer would: the card page, the bank's window, then the order confirmation.
  await $('checkout').onclick();
}
if (window.DEMO && DEMO.selfTest && !location.search) selfTest().catch((error) => console.error(`demo failed: ${error}`));
velquin.setSystemUiOverlayStyle({ navColor: '#f4f1ea' }).catch(() => {});
velquin.ready();
