# The portal developer's edit loop in the real window: a development build pointed at a page that
# velquin-cdn serves from an unpacked folder (VELQUIN_DEV_SERVERS), the page edited, velquin-cdn
# restarted under the running client, and Ctrl+R: the edited page loads from the restarted CDN
# (the same kept certificates, so the web view still trusts it) and the library's own request to
# the CDN still works.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
own_display
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
port=${cdn##*:}

# page VERSION: the folder's page, as the developer edits it.
page() {
  mkdir -p "$cdn_root/portal"
  cat >"$cdn_root/portal/index.html" <<EOF
<!doctype html><title>loop</title><body>page $1<script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
console.log('loop page $1');
bridge({ action: 'READY' });
bridge({ action: 'DART_HTTP_REQUEST', url: location.origin + '/hello.json' })
  .then((a) => console.log('loop $1 request ' + a.status), (e) => console.log('loop $1 request failed ' + e));
</script></body>
EOF
}
echo '{"hello":"loop"}' >"$cdn_root/hello.json"
config '[]'
page v1
export VELQUIN_DEV_SERVERS="main=$cdn/portal/"

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_context='loop|ERR|AppVariant'
wait_for 'SDK: loop v1 request 200'
log_text | grep -q 'AppVariant \[INF\] DEV MODE — 1 servers' || fail "the development servers were not taken"

# The edit, and the CDN started again on its port under the running client.
page v2
stop_cdn
first_ca=$(cat "$work/ca.pem")
"$VELQUIN_CDN" --root "$cdn_root" --port "$port" --ca-out "$work/ca.pem" --cert-dir "$work/cdn-certs" \
  >"$work/cdn.log" &
cdn_pid=$!
wait_until -t 10 -p "$cdn_pid" grep -q serving "$work/cdn.log"
grep -q "serving" "$work/cdn.log" || fail "velquin-cdn did not start again: $(cat "$work/cdn.log")"
[[ $(cat "$work/ca.pem") == "$first_ca" ]] || fail "velquin-cdn made a new authority at its second start"

window=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+r
wait_for 'SDK: loop v2 request 200'
grep -q 'GET /portal/ 200' "$work/cdn.log" || fail "the reload did not come from the restarted CDN: $(cat "$work/cdn.log")"
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
log_text | grep -q 'Certificate not trusted' && fail "a certificate was refused: $(log_text | grep 'Certificate not trusted')"
echo "dev loop: ok"
