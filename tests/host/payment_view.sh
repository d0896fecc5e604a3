# The checkout over the shell, in the real window against a local CDN: outcome URLs, the callback
# page, popups with their relay, the page's goBack, cancelled schemes and intent links handed to
# the desktop, AppBridge out of the checkout's reach, the error view with "Try again", and the
# leave dialog (Stay, then Leave). Screenshots land in $VELQUIN_SHOTS (default: the work directory).
source "$(dirname "$0")/cdn_lib.sh"
pages="$(dirname "$0")/payment_pages"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots" "$cdn_root/pay"
start_cdn
cp "$pages"/*.html "$cdn_root/pay/"
echo '/pay/checkout redirect /order-confirmation?ids=7,8&totalOrderAmount=10' >"$work/rules"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
closed_port=$(free_port)  # nothing listens there until the test says so
late_pid="" pid=""
trap 'kill $pid $late_pid 2>/dev/null; wait $pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display

# The desktop's handlers for the intent links: each writes the URL it was given.
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
# (A script of its own: GLib 2.84 refuses an Exec line whose quoted shell text is not escaped as
# the desktop entry format asks.)
printf '#!/bin/sh\necho "$1" >>%s/opened\n' "$work" >"$work/handler.sh"
chmod +x "$work/handler.sh"
for scheme in qvtest qvfallback; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%u\nMimeType=x-scheme-handler/%s;\nNoDisplay=true\n' \
    "$scheme" "$work/handler.sh" "$scheme" >"$apps/$scheme.desktop"
done
printf '[Default Applications]\nx-scheme-handler/qvtest=qvtest.desktop\nx-scheme-handler/qvfallback=qvfallback.desktop\n' \
  >"$apps/mimeapps.list"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/share"
mkdir -p "$XDG_CONFIG_HOME" && cp "$apps/mimeapps.list" "$XDG_CONFIG_HOME/"

staging="$work/bundle"
mkdir -p "$staging"
cp "$pages/portal.html" "$staging/index.html"
printf 'window.TEST = { cdn: "%s", closed: "http://127.0.0.1:%s" };\n' "$cdn" "$closed_port" >"$staging/test-config.js"
python3 - "$staging" "$cdn_root/bundles/pay.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
config "[{\"id\":\"pay\",\"local_path\":\"static-sdk-assets/pay\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/pay.zip\"}]"

wait_context='SDK: pay|PaymentWebView|ERR'
key_to() {  # key_to WINDOW-NAME KEY
  local window
  window=$(xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
  xdotool windowfocus --sync "$window" key "$2"
}

VELQUIN_SCREENSHOT_DIR="$shots" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!

# The unreachable checkout: the error view, then "Try again" once something answers there.
wait_for "$shots/payment-error.png"
mkdir -p "$work/late/pay" && cp "$pages/recover.html" "$work/late/pay/"
python3 -m http.server "$closed_port" --bind 127.0.0.1 --directory "$work/late" >/dev/null 2>&1 &
late_pid=$!
for _ in $(seq 40); do curl -sf "http://127.0.0.1:$closed_port/pay/recover.html" >/dev/null && break; sleep 0.25; done
key_to '^Velquin$' Return
wait_for 'SDK: pay error:'

# Leaving: Escape asks; dismissing the dialog stays; Leave closes with no outcome.
wait_for 'SDK: pay start leave'
for _ in $(seq 40); do grep -q '^GET /pay/stay.html' "$work/cdn.log" && break; sleep 0.25; done
sleep 1  # the page on screen
key_to '^Velquin$' Escape
wait_for "$shots/payment-leave.png"
key_to '^Leave payment\?$' Escape
sleep 1
log_text | grep -q 'SDK: pay leave:' && fail "Stay closed the checkout"
key_to '^Velquin$' Escape
key_to '^Leave payment\?$' alt+l
wait_for 'SDK: pay done'
# Every closed checkout let its web view go: what stays is the portal's web process and the ones
# WebKit keeps for reuse, not one per checkout (eleven were opened).
web_processes() {
  local p up count=0
  for p in $(pgrep -x WebKitWebProces); do
    up=$p
    while ((up > 1)) && [[ $up != "$pid" ]]; do up=$(awk '/^PPid:/ {print $2}' "/proc/$up/status" 2>/dev/null || echo 1); done
    [[ $up == "$pid" ]] && count=$((count + 1))
  done
  echo "$count"
}
few_web_processes() { (($(web_processes) <= 4)); }
wait_until -t 10 -m "closed checkouts kept their web processes" few_web_processes
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"

text=$(log_text)
expect() { grep -qF -- "SDK: pay $1" <<<"$text" || fail "expected: $1; got: $(grep -F "SDK: pay ${1%%:*}" <<<"$text")"; }
expect 'redirect: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=7%2C8&qv_order_amount=10"}'
expect 'callback: {"success":true,"outcome":"qv_pay_status=unverified"}'
expect 'popup-outcome: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=P1&qv_order_amount=3"}'
expect 'relay: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=R9&qv_order_amount=o"}'
# The popup that closed itself took only itself away: the checkout below it finished.
expect 'popup-close: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=C1&qv_order_amount=stayed"}'
expect 'popup-close-at-once: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=C1&qv_order_amount=stayed"}'
expect 'goback: {"success":true,"outcome":null}'
expect 'schemes: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=S1"}'
expect 'appbridge: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=unreachable&qv_order_amount=yes"}'
expect 'error: {"success":true,"outcome":"qv_pay_status=success&qv_order_ids=E1"}'
expect 'leave: {"success":true,"outcome":null}'
# One answer per checkout, however many times its outcome was seen.
[[ $(grep -c 'Payment flow complete → ' <<<"$text") == 9 ]] ||
  fail "outcomes delivered: $(grep 'Payment flow complete' <<<"$text")"
grep -q 'onCreateWindow → opening popup' <<<"$text" || fail "no popup was opened"
# The intent links reached the desktop's handlers: the app's own scheme, then a fallback.
grep -qx 'qvtest://pay/a?x=1' "$work/opened" || fail "intent not opened: $(cat "$work/opened" 2>/dev/null)"
grep -qx 'qvfallback://back?a=1' "$work/opened" || fail "fallback not opened: $(cat "$work/opened" 2>/dev/null)"
[[ $(wc -l <"$work/opened") == 2 ]] || fail "opened more than asked: $(cat "$work/opened")"
for shot in payment.png payment-popup.png payment-error.png payment-leave.png; do
  [[ -s "$shots/$shot" ]] || fail "no screenshot $shot"
done
echo "payment view: ok"
