# The windowed client against a local CDN, on a virtual display of its own: the page reaches
# READY and the splash leaves; only the page's own frames reach the bridge; another certificate
# for localhost is refused; NAVIGATE loads "/page.html"; an iframe failure is only logged; a
# checkout confirmation in the shell reloads the page with the outcome; a page without READY and
# a failed main-frame load end in the error view; "Try Again" recovers once the CDN answers, and
# once the log can start after it could not.
# Screenshots land in $VELQUIN_SHOTS (default: the test's work directory, removed afterwards).
source "$(dirname "$0")/cdn_lib.sh"
pages="$(dirname "$0")/shell_pages"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
start_cdn

# A second origin that serves with the client's own certificate: trusted, but not the page's.
"$VELQUIN" --headless </dev/null >/dev/null  # makes the certificate pair under S/tls
other_root="$work/other"
mkdir -p "$other_root"
cp "$pages/probe.html" "$other_root/"
printf 'thanks\n' >"$other_root/order-confirmation"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
other_port=$(free_port)
closed_port=$(free_port)  # nothing listens there
(cd "$other_root" && exec openssl s_server -quiet -WWW -accept "$other_port" \
  -cert "$support/tls/localhost.crt" -key "$support/tls/localhost.key") >/dev/null 2>&1 &
other_pid=$!
own_display
trap 'kill "$other_pid" $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT

# make_bundle NAME MAIN: the test pages with MAIN as the bundle's main file.
make_bundle() {
  local staging="$work/bundle-$1"
  rm -rf "$staging" && mkdir -p "$staging" && cp "$pages"/*.html "$staging/"
  printf 'window.TEST = { other: "https://localhost:%s", otherCertificate: "%s", closed: "https://localhost:%s" };\n' \
    "$other_port" "${cdn/127.0.0.1/localhost}" "$closed_port" >"$staging/test-config.js"
  python3 - "$staging" "$cdn_root/bundles/$1.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
  config "[{\"id\":\"$1\",\"local_path\":\"static-sdk-assets/$1\",\"main_file\":\"$2\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/$1.zip\"}]"
}

# Starts the window; stops it with SIGTERM once `until` (a log pattern, or a file to wait for
# when it starts with "/") shows, or after $limit s.
run_window() {
  local until=$1 limit=${2:-60}
  "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$!
  for _ in $(seq $((limit * 2))); do
    if [[ $until == /* ]]; then [[ -s $until ]] && break; else log_text | grep -q -- "$until" && break; fi
    kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
    sleep 0.5
  done
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}

# wait_log PATTERN: until the client's log shows it (a minute at most).
wait_log() { wait_until -p "" -m "never logged: $1" log_has "$1"; }

# 1. The full page: bridge origins, certificates, NAVIGATE, iframe failure, checkout outcome,
#    then the back key and the mouse's back button reaching the page.
make_bundle main index.html
VELQUIN_SCREENSHOT_DIR="$shots" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_log 'probe outcome:'
window=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window" key alt+Left
wait_log 'probe back pressed 1'
xdotool mousemove --window "$window" 300 300 click 8
wait_log 'probe back pressed 2'
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
text=$(log_text)
expect() { grep -q -- "$1" <<<"$text" || fail "missing in the log: $1"; }
expect 'SDK: probe main: ok'
# Other documents' console lines stay out of the log; the refusals are the client's own lines.
expect "Bridge call refused from origin https://localhost:$other_port"
expect 'Bridge call refused from origin https://localhost:[0-9]* (window.origin null, path /sdk/main/sandboxed.html)'
grep -q 'SDK: probe cross-origin\|SDK: probe sandboxed' <<<"$text" && fail "another document's console line was logged"
expect 'SDK: probe othercert: failed'
echo "$text" | grep -E 'WebView|probe|AppShell' >&2
expect "Resource of another site failed: .* url=https://localhost:$closed_port/nothing.html"
expect 'SDK: probe page: loaded /sdk/main//page.html'
expect "Intercepted payment redirect, handling in-app: https://localhost:$other_port/order-confirmation?ids=…&totalOrderAmount=…"
expect 'SDK: probe outcome: ?qv_pay_status=success&qv_order_ids=T-1&qv_order_amount=3'
grep -q 'WebView error \[main\]' <<<"$text" && fail "a main-frame error during the full page run"
[[ -s "$shots/splash.png" && -s "$shots/running.png" ]] || fail "no splash or running screenshot: $(ls "$shots")"

# 2. A page that never sends READY: the error view with the restart text, after the short wait.
make_bundle silent silent.html
VELQUIN_SHELL_TIMEOUTS=20000,20000,2000 VELQUIN_SCREENSHOT_DIR="$work/silent" run_window "$work/silent/error.png"
[[ -s "$work/silent/error.png" ]] || fail "no error view for a silent page"
log_text | grep -q 'AppShell \[ERR\] SDK TIMED OUT after 15s' || fail "no time-out line"
cp "$work/silent/error.png" "$shots/error-no-ready.png"

# 3. A failed main-frame load: the error view.
make_bundle broken broken.html
run_window 'WebView error \[main\]'
log_text | grep -q "WebView error \\[main\\]: .* url=https://localhost:$closed_port/" || fail "no main-frame error line"

# 4. No configuration at first, then "Try Again" once the CDN answers again.
export XDG_DATA_HOME="$work/data-retry"
logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
make_bundle main index.html
echo '* status 500' >"$work/rules"
mkdir -p "$work/retry"
VELQUIN_SCREENSHOT_DIR="$work/retry" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_until -m "no error view without configuration" test -s "$work/retry/error.png"
: >"$work/rules"
window=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window" key Return
for _ in $(seq 120); do [[ -s "$work/retry/running.png" ]] && break; sleep 0.5; done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?"
[[ -s "$work/retry/running.png" ]] || fail "Try Again did not recover: $(log_text | grep -E 'ERR|GlobalState' | tail -5)"
cp "$work/retry/error.png" "$shots/error-no-config.png"

# 5. The log cannot start (a file stands where the client's data directory goes): the error view
#    rather than a splash for ever, and "Try Again" starts the services again once the directory
#    can be made; the report of the failure reaches the log then.
export XDG_DATA_HOME="$work/data-blocked"
logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
mkdir -p "$XDG_DATA_HOME"
echo 'not a directory' >"$XDG_DATA_HOME/$VELQUIN_APP_ID"
mkdir -p "$work/blocked"
VELQUIN_SCREENSHOT_DIR="$work/blocked" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_until -m "no error view when the log cannot start" test -s "$work/blocked/error.png"
grep -q 'Uncaught \[ERR\]' "$TMPDIR/qv_app_panic.log" || fail "no panic report"
rm "$XDG_DATA_HOME/$VELQUIN_APP_ID"
window=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window" key Return
for _ in $(seq 120); do [[ -s "$work/blocked/running.png" ]] && break; sleep 0.5; done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?"
[[ -s "$work/blocked/running.png" ]] || fail "Try Again did not start the services: $(tail -5 "$work/window.out")"
log_text | grep -q 'Uncaught \[ERR\]' || fail "the failure's report did not reach the log"
cp "$work/blocked/error.png" "$shots/error-no-log.png"
echo "shell window: ok (screenshots in $shots)"
