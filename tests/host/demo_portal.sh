# The demo portal that `scripts/run` shows, pressing its own buttons: records, the relay, a
# download with progress, and the protected track decrypted by the client's server and seekable.
source "$(dirname "$0")/lib.sh"
VELQUIN_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$VELQUIN_ROOT/scripts/demo_cdn.sh"
build="$work/build"
mkdir -p "$build/tools"
cp "$VELQUIN_CDN" "$build/tools/velquin-cdn"
DEMO_SELF_TEST=1 start_demo_cdn "$build"
trap 'kill "$demo_cdn_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
for _ in $(seq 120); do
  "$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -q 'demo audio seeked to\|demo failed' && break
  sleep 0.5
done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?"
text=$("$VELQUIN_LOGS" "$logdir")
for line in 'demo records: {"text":"Hello from the demo"}' 'demo relay: 200' 'demo progress events: yes' \
  'demo audio duration: 6.0' 'demo audio seeked to: 4.0'; do
  grep -qF "SDK: $line" <<<"$text" || fail "missing: $line; $(grep -E 'demo|ERR' <<<"$text" | tail -5)"
done
echo "demo portal: ok"
