# Web storage left by an earlier origin of the portal (the loopback port had to change) is
# removed at the next start; the current origin's is kept. Four starts, on two ports: the first
# writes at port A; the second, at port B, removes A's data; the third, back at A, finds none and
# writes again; the fourth, at A still, finds what the third wrote.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
bundle main 'index.html=<!doctype html><body><h1>Origins</h1><script>
(async () => {
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open("portal", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("kv");
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const stored = await new Promise((resolve) => {
    const get = db.transaction("kv").objectStore("kv").get("user");
    get.onsuccess = () => resolve(get.result);
    get.onerror = () => resolve(undefined);
  });
  console.log("probe at " + location.port + " found local=" + localStorage.getItem("user") + " idb=" + stored);
  localStorage.setItem("user", "ada");
  await new Promise((resolve) => {
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").put("ada", "user");
    tx.oncomplete = resolve;
  });
  console.log("probe written");
  window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" });
})();
</script></body>'
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
a=$(free_port) b=$(free_port)
mkdir -p "$support/tls"

# start N PORT: one run of the window at PORT until the page has written for the Nth time.
start() {
  echo "$2" >"$support/tls/port"
  "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$!
  for _ in $(seq 120); do
    (($(log_text | grep -c 'SDK: probe written') >= $1)) && break
    kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
    sleep 0.5
  done
  sleep 1  # IndexedDB and the removal write behind
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}
# expect N PORT TEXT: what the page found at the Nth start.
expect() {
  log_text | grep 'SDK: probe at' | sed -n "$1p" | grep -q "probe at $2 found $3" ||
    fail "start $1 at $2: expected $3: $(log_text | grep 'probe at')"
}
start 1 "$a"
expect 1 "$a" 'local=null idb=undefined'
start 2 "$b"
expect 2 "$b" 'local=null idb=undefined'
start 3 "$a"
expect 3 "$a" 'local=null idb=undefined'
start 4 "$a"
expect 4 "$a" 'local=ada idb=ada'
echo "old origins: ok"
