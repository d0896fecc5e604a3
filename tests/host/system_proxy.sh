# The client's own requests take the proxy GLib's resolver names, as the web view does: the
# desktop's settings (GSettings on a private session bus with the dconf backend), or the
# environment where the resolver reads it; with neither, they go direct. A forward proxy on
# loopback records what passed through it.
source "$(dirname "$0")/cdn_lib.sh"
: "${TEST_SERVER:?}"

# A session bus of our own, started after lib.sh moved HOME: dconf-service, which the bus starts
# on demand, writes the settings under the bus's HOME, never under the user's.
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=dconf
mkdir -p "$XDG_CONFIG_HOME"
unset XDG_CURRENT_DESKTOP http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY ALL_PROXY all_proxy
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS
end_with_test "$bus_pid"

start_cdn
python3 "$TEST_SERVER" >"$work/server.out" &
server_pid=$!
python3 "$(dirname "$0")/forward_proxy.py" "$work/proxy.log" >"$work/proxy.out" &
proxy_pid=$!
trap 'stop_cdn; kill $server_pid $proxy_pid $bus_pid 2>/dev/null; rm -rf "$work"' EXIT
servers_up() { grep -q PORT "$work/server.out" && grep -q PORT "$work/proxy.out"; }
wait_until -t 5 servers_up
base="http://127.0.0.1:$(awk '{print $2}' "$work/server.out")"
proxy_port=$(awk '{print $2}' "$work/proxy.out")
touch "$work/proxy.log"

bundle main 'index.html=<h1>main</h1>'
config "[{\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
cdn_hostport=${cdn#https://}

# One start from an empty data directory with one HTTP relay request; the proxy's lines of that
# start in $passed.
start_with_relay() {
  rm -rf "$support"
  : >"$work/proxy.log"
  out=$(printf '{"id":1,"args":[{"action":"DART_HTTP_REQUEST","url":"%s/bytes/4"}]}\n' "$base" |
    "$VELQUIN" --headless)
  passed=$(cat "$work/proxy.log")
  [[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "$1: config: $out"
  [[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "$1: bundles: $out"
  [[ $(jq -c 'select(.id == 1) | .result | [.status, .payload]' <<<"$out") == '[200,"aaaa"]' ]] ||
    fail "$1: relay: $out"
}
went_through_proxy() {
  grep -q "^CONNECT $cdn_hostport " <<<"$passed" || fail "$1: no tunnel to the CDN: $passed"
  grep -q "^GET $base/bytes/4 auth=$2\$" <<<"$passed" || fail "$1: relay not forwarded: $passed"
  # The configuration, the bundle's HEAD and its GET: each a tunnel of its own or a shared one.
  requests | grep -q " $doc_path" || fail "$1: the CDN saw no configuration request"
}

# No proxy anywhere: everything direct.
start_with_relay "no proxy"
[[ -z $passed ]] || fail "no proxy: the proxy saw: $passed"

# The desktop's settings, with credentials for the http proxy.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy ignore-hosts '[]'
for scheme in http https; do
  gsettings set org.gnome.system.proxy.$scheme host 127.0.0.1
  gsettings set org.gnome.system.proxy.$scheme port "$proxy_port"
done
gsettings set org.gnome.system.proxy.http use-authentication true
gsettings set org.gnome.system.proxy.http authentication-user bob
gsettings set org.gnome.system.proxy.http authentication-password 'se:cr@t'
export XDG_CURRENT_DESKTOP=GNOME
requests >/dev/null
start_with_relay "desktop proxy"
went_through_proxy "desktop proxy" 'bob:se:cr@t'
text=$(log_text)
grep -q "HttpClient \[INF\] Proxy for https://127.0.0.1:[0-9]*/.*: http://127.0.0.1:$proxy_port\$" <<<"$text" ||
  fail "no proxy line: $(grep HttpClient <<<"$text")"
grep -q "Proxy for $base/bytes/4: http://…@127.0.0.1:$proxy_port\$" <<<"$text" ||
  fail "no redacted proxy line: $(grep HttpClient <<<"$text")"
grep -q 'se:cr@t\|se%3Acr%40t\|bob' <<<"$text" && fail "the proxy's credentials reached the log"

# Both set: the desktop's settings win, as in GLib's resolver; the variables name a closed port.
requests >/dev/null
https_proxy=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 start_with_relay "desktop and environment"
went_through_proxy "desktop and environment" 'bob:se:cr@t'

# The desktop's hosts without a proxy: direct again.
gsettings set org.gnome.system.proxy ignore-hosts "['127.0.0.1']"
start_with_relay "ignored host"
[[ -z $passed ]] || fail "ignored host: the proxy saw: $passed"

# Outside GNOME GLib's resolver reads the environment: the variables still work.
gsettings set org.gnome.system.proxy mode none
unset XDG_CURRENT_DESKTOP
requests >/dev/null
https_proxy=http://127.0.0.1:$proxy_port http_proxy=http://127.0.0.1:$proxy_port start_with_relay "environment"
went_through_proxy "environment" -

# The window: the GTK host answers the lookups on its main loop. The portal itself comes from the
# loopback server, which the desktop's list of hosts without a proxy keeps direct.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy ignore-hosts "['localhost']"
export XDG_CURRENT_DESKTOP=GNOME
bundle window "index.html=<!doctype html><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
(async () => {
  bridge({ action: 'READY' });
  const answer = await bridge({ action: 'DART_HTTP_REQUEST', url: '$base/bytes/4' });
  console.log('proxy relay ' + answer.status + ' ' + answer.payload);
})().catch((e) => console.log('proxy relay failed ' + e.message));
</script>"
config "[{\"id\":\"window\",\"local_path\":\"static-sdk-assets/window\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/window.zip\"}]"
rm -rf "$support"
: >"$work/proxy.log"
requests >/dev/null
run_window_until 'proxy relay'
log_text | grep -q 'SDK: proxy relay 200 aaaa' || fail "window relay: $(log_text | grep -E 'proxy relay|ERR' | tail -5)"
passed=$(cat "$work/proxy.log")
went_through_proxy "window" 'bob:se:cr@t'
grep -q localhost <<<"$passed" && fail "the portal itself went through the proxy: $passed"
echo "system proxy: ok"
