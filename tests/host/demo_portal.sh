# The demo portal that `scripts/run` shows, pressing its own buttons: records, the relay, a
# download with progress, the protected track decrypted by the client's server and seekable, and
# last "Buy the course": the checkout page on the CDN (its certificate from the CDN's own
# authority), the shop's callback requested once and by the client alone, and the page back with
# the outcome. The last screenshot shows it (kept in $VELQUIN_SHOTS when set).
source "$(dirname "$0")/lib.sh"
VELQUIN_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$VELQUIN_ROOT/scripts/demo_cdn.sh"
build="$work/build"
mkdir -p "$build/tools"
cp "$VELQUIN_CDN" "$build/tools/velquin-cdn"
DEMO_SELF_TEST=1 start_demo_cdn "$build"
trap 'kill "$demo_cdn_pid" 2>/dev/null; rm -rf "$work"' EXIT

shots=${VELQUIN_SHOTS:-$work/shots}
VELQUIN_SCREENSHOT_DIR="$shots" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
for _ in $(seq 180); do
  "$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -q 'demo outcome\|demo failed\|WebView error \[main\]' && break
  sleep 0.5
done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?"
text=$("$VELQUIN_LOGS" "$logdir")
for line in 'demo records: {"text":"Hello from the demo"}' 'demo relay: 200' 'demo progress events: yes' \
  'demo audio duration: 6.0' 'demo audio seeked to: 4.0'; do
  grep -qF "SDK: $line" <<<"$text" || fail "missing: $line; $(grep -E 'demo|ERR' <<<"$text" | tail -5)"
done
grep -qF 'SDK: demo outcome: Payment succeeded: order D-1001 (12.50)' <<<"$text" ||
  fail "no checkout outcome: $(grep -E 'demo|ERR|WebView|payment' <<<"$text" | tail -8)"
grep -qF 'Payment callback finalized natively (status=302, location=/order-confirmation?ids=D-1001&totalOrderAmount=12.50)' \
  <<<"$text" || fail "the client did not finalise the callback itself"
callbacks=$(grep -c '^GET /payment/process-payment-callback' "$build/demo-cdn.log" || true)
[[ $callbacks == 1 ]] || fail "the payment callback was requested $callbacks times: $(grep payment "$build/demo-cdn.log")"
grep -q '^GET /checkout.html 200' "$build/demo-cdn.log" || fail "the checkout page was never loaded"
[[ -s "$shots/running.png" ]] || fail "no screenshot of the portal"
echo "demo portal: ok"
