# The demo portal that `scripts/run` shows, pressing its own buttons: records, the relay, a
# download with progress, the protected track decrypted by the client's server, playing without a
# click (the client's own pages may play) and seekable, and
# last "Buy the course": the checkout over the portal with the card page on the CDN (its
# certificate from the CDN's own authority), the bank's window relaying its approval, the shop's
# callback requested once, and the outcome shown by the portal. demo-checkout.png, demo-bank.png
# and demo-outcome.png show the screen then (kept in $VELQUIN_SHOTS when set).
source "$(dirname "$0")/lib.sh"
VELQUIN_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$VELQUIN_ROOT/scripts/demo_cdn.sh"
build="$work/build"
mkdir -p "$build/tools"
cp "$VELQUIN_CDN" "$build/tools/velquin-cdn"
DEMO_SELF_TEST=1 start_demo_cdn "$build"
trap 'kill "$demo_cdn_pid" 2>/dev/null; rm -rf "$work"' EXIT

shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
# A display of its own whose screen is a file: the screenshot shows what the user would see.
own_display fb
"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
# The checkout over the portal, then the bank's window: the screen copied once each page shows
# its button (the self-test waits 6 s on each before it presses on; a new web process can take
# seconds to paint its first frame on a busy machine).
declare -A button=([checkout]=2e6bd9 [bank]=1a7f37)
for page in checkout bank; do
  for _ in $(seq 600); do grep -q "^GET /$page.html" "$build/demo-cdn.log" && break; sleep 0.2; done
  for _ in $(seq 20); do
    cp "$work/fb/Xvfb_screen0" "$work/$page.xwd" 2>/dev/null || true
    python3 "$(dirname "$0")/xwd_to_png.py" "$work/$page.xwd" /dev/null "${button[$page]}" && break
    sleep 0.25
  done
done
for _ in $(seq 180); do
  "$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -q 'demo outcome\|demo failed\|WebView error \[main\]' && break
  sleep 0.5
done
# The page with the outcome on screen: its green banner, within 30 s.
on_screen=no
for _ in $(seq 30); do
  python3 "$(dirname "$0")/xwd_to_png.py" "$work/fb/Xvfb_screen0" "$shots/demo-outcome.png" 2ec27e && on_screen=yes && break
  sleep 1
done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?"
text=$("$VELQUIN_LOGS" "$logdir")
for line in 'demo records: {"text":"Hello from the demo"}' 'demo relay: 200' 'demo device platform: linux' 'demo progress events: yes' \
  'demo audio duration: 90.0' 'demo audio playing: yes' 'demo audio seeked to: 4.0'; do
  grep -qF "SDK: $line" <<<"$text" || fail "missing: $line; $(grep -E 'demo|ERR' <<<"$text" | tail -5)"
done
grep -qF 'SDK: demo outcome: Payment succeeded: order D-1001 (12.50)' <<<"$text" ||
  fail "no checkout outcome: $(grep -E 'demo|ERR|WebView|payment' <<<"$text" | tail -8)"
grep -qF 'Payment flow complete → qv_pay_status=success&qv_order_ids=D-1001&qv_order_amount=12.50' <<<"$text" ||
  fail "the checkout view did not see the confirmation"
grep -q '^GET /bank.html' "$build/demo-cdn.log" || fail "the bank's window never opened"
callbacks=$(grep -c '^GET /payment/process-payment-callback' "$build/demo-cdn.log" || true)
[[ $callbacks == 1 ]] || fail "the payment callback was requested $callbacks times: $(grep payment "$build/demo-cdn.log")"
grep -q '^GET /checkout.html?auto=1 200' "$build/demo-cdn.log" || fail "the checkout page was never loaded"
for page in checkout bank; do
  python3 "$(dirname "$0")/xwd_to_png.py" "$work/$page.xwd" "$shots/demo-$page.png" || fail "no screen of the $page page"
done
[[ $on_screen == yes ]] || fail "the outcome never showed on screen (see $shots/demo-outcome.png)"
echo "demo portal: ok"
