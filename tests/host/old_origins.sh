# Web storage left by an earlier origin of the portal (the loopback port had to change) is
# removed at the next start; the current origin's is kept. Four starts, on two ports: the first
# writes at port A; the second, at port B, removes A's data; the third, back at A, finds none and
# writes again; the fourth, at A still, finds what the third wrote.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
display_pid=""
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display
bundle main "index.html=$(cat "$(dirname "$0")/storage_page.html")"
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
a=$(free_port) b=$(free_port)
mkdir -p "$support/tls"

# start N PORT: one run of the window at PORT until the page has written for the Nth time.
start() {
  echo "$2" >"$support/tls/port"
  "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$!
  wait_until log_has "$1" 'SDK: probe written'
  sleep 1  # IndexedDB and the removal write behind
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}
# expect N TEXT: what the page found at the Nth start (cookies do not depend on the port).
expect() {
  log_text | grep 'SDK: probe found' | sed -n "$1p" | grep -q "probe found $2 cookie=" ||
    fail "start $1: expected $2: $(log_text | grep 'probe found')"
}
start 1 "$a"
expect 1 'local=null idb=undefined'
start 2 "$b"
expect 2 'local=null idb=undefined'
start 3 "$a"
expect 3 'local=null idb=undefined'
start 4 "$a"
expect 4 'local=ada idb=ada'
echo "old origins: ok"
