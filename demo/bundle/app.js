const $ = (id) => document.getElementById(id);
const show = (id, value) => { $(id).textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2); };
const project = { namespace: 'projects', projectId: 'demo' };

// Events from the client: download progress.
window.SdkReceiveMessage = (event) => {
  if (event.action === 'DEMO_PROGRESS') {
    $('progress').value = event.progress;
    $('progressText').textContent = event.total > 0 ? `${Math.round(event.progress * 100)} %` : `${event.received} bytes`;
  }
};

$('save').onclick = async () => {
  await bridge({ action: 'SAVE', ...project, key: 'notes/first', payload: { text: $('note').value } });
  show('records', 'Saved.');
};
$('list').onclick = async () => show('records', await bridge({ action: 'LIST', ...project, key: 'notes' }));
$('read').onclick = async () => show('records', await bridge({ action: 'READ', ...project, key: 'notes/first' }));

let streamId = null;
$('download').onclick = async () => {
  const support = await bridge({ action: 'GET_APP_SUPPORT_DIR' });
  const dir = typeof support === 'string' ? support : support.path;
  const result = await bridge({
    action: 'DOWNLOAD_TO_PATH',
    payload: { url: `${DEMO.cdn}/media/tone.enc`, destPath: `${dir}/downloaded-files/demo/tone.enc`, progressAction: 'DEMO_PROGRESS' },
  });
  if (!result.success) { $('progressText').textContent = result.error; return; }
  if (streamId) await bridge({ action: 'DISPOSE_STREAM', payload: { streamId } });
  const stream = await bridge({ action: 'INIT_STREAM', payload: { assetId: 'tone', keyHex: DEMO.keyHex, ivHex: DEMO.ivHex } });
  streamId = stream.streamId;
  $('player').src = `${location.origin}/decrypt-audio?sid=${encodeURIComponent(streamId)}&p=demo/tone.enc`;
  $('player').play().catch(() => {});
};

// The Device card: facts asked once, the uptime ticking every second.
const ask = async (action) => { try { return await bridge({ action }); } catch (error) { return `(${error.message ?? error})`; } };
const duration = (ms) => {
  const s = Math.floor(ms / 1000);
  const parts = [[Math.floor(s / 86400), 'd'], [Math.floor(s / 3600) % 24, 'h'], [Math.floor(s / 60) % 60, 'min'], [s % 60, 's']];
  return parts.filter(([n], i) => n > 0 || i === 3).map(([n, unit]) => `${n} ${unit}`).join(' ');
};
const gib = (bytes) => `${(bytes / 2 ** 30).toFixed(1)} GiB`;
$('device').onclick = async () => {
  const info = await ask('GET_DEVICE_INFO');
  const version = await ask('GET_APP_VERSION');
  const build = await ask('GET_BUILD_NUMBER');
  const storage = await ask('GET_AVAILABLE_STORAGE_MB');
  const addresses = await ask('GET_NETWORK_ADDRESSES');
  if (typeof info === 'object') {
    show('computer', info.computerName === info.hostName ? info.hostName : `${info.computerName} (${info.hostName})`);
    show('system', `${info.osRelease}, kernel ${info.kernelVersion}, ${info.platform}`);
    const ghz = info.cpuFrequency > 0 ? `, ${(info.cpuFrequency / 1e9).toFixed(1)} GHz` : '';
    show('hardware', `${info.model} (${info.arch}), ${info.activeCPUs} CPUs${ghz}, ${gib(info.memorySize)} memory`);
  } else {
    show('computer', info);
  }
  show('version', `${version} (build ${build})`);
  show('storage', storage >= 0 ? `${(storage / 1024).toFixed(1)} GiB` : 'unknown');
  show('addresses', Array.isArray(addresses) && addresses.length
    ? addresses.map((a) => `${a.interface} ${a.address} (${a.type})`).join('\n') : 'none');
  return info;
};
const tick = async () => show('uptime', duration(await ask('GET_SYSTEM_UPTIME')));
$('device').onclick();
tick();
setInterval(tick, 1000);

$('relay').onclick = async () => show('relayOut', await bridge({ action: 'DART_HTTP_REQUEST', url: `${DEMO.cdn}/hello.json`, method: 'GET' }));

$('lessons').onclick = () => bridge({ action: 'NAVIGATE', payload: { route: '/lessons' } });
$('checkout').onclick = () => { location.href = `${DEMO.cdn}/checkout.html`; };

// The outcome of a checkout arrives in the query.
const query = new URLSearchParams(location.search);
if (query.get('qv_pay_status')) {
  $('outcome').hidden = false;
  $('outcome').textContent = query.get('qv_pay_status') === 'success'
    ? `Payment succeeded: order ${query.get('qv_order_ids')} (${query.get('qv_order_amount')})`
    : 'Payment failed.';
  console.log(`demo outcome: ${$('outcome').textContent}`);
}
window.__appNavBackPressed = () => window.scrollTo({ top: 0, behavior: 'smooth' });

// For the tests: every feature once, each result on the console (which reaches the client's log).
async function selfTest() {
  const report = (what, value) => console.log(`demo ${what}: ${typeof value === 'string' ? value : JSON.stringify(value)}`);
  await $('save').onclick();
  await $('read').onclick();
  report('records', JSON.parse($('records').textContent).data);
  await $('relay').onclick();
  report('relay', JSON.parse($('relayOut').textContent).status);
  report('device platform', (await $('device').onclick()).platform);
  let progressEvents = 0;
  const receive = window.SdkReceiveMessage;
  window.SdkReceiveMessage = (event) => { progressEvents += 1; receive(event); };
  const player = $('player');
  const metadata = new Promise((resolve) => player.addEventListener('loadedmetadata', resolve, { once: true }));
  await $('download').onclick();
  report('progress events', progressEvents > 0 ? 'yes' : 'none');
  await metadata;
  report('audio duration', player.duration.toFixed(1));
  const seeked = new Promise((resolve) => player.addEventListener('seeked', resolve, { once: true }));
  player.currentTime = 4;
  await seeked;
  report('audio seeked to', player.currentTime.toFixed(1));
  player.pause();
  // Last, as a buyer would: the checkout leaves this page and the client brings it back with
  // the outcome.
  $('checkout').click();
}
if (window.DEMO && DEMO.selfTest && !location.search) selfTest().catch((error) => console.error(`demo failed: ${error}`));
bridge({ action: 'SET_SYSTEM_UI_OVERLAY_STYLE', payload: { navColor: '#f4f1ea' } }).catch(() => {});
bridge({ action: 'READY' });
