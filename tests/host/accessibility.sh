# What a screen reader and the keyboard alone get of the client's own views, over AT-SPI on an
# accessibility bus of the test's own: the splash's progress; the error view's "Try Again" found by
# role and name and pressed through its action; Tab reaching each of its buttons; the portal's
# heading in the page's tree; the checkout's header buttons, its host and lock, and its leave
# dialog, left with the keys alone. Screenshots land in $VELQUIN_SHOTS (default: the test's work directory).
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
# Debian's Python: pyatspi and the GObject bindings are its packages.
probe() { /usr/bin/python3 "$(dirname "$0")/atspi_probe.py" "$@"; }
mkdir -p "$shots" "$cdn_root/pay"
start_cdn
pid="" display_pid="" launcher_pid="" bus_pid=""
stop_all() {
  [[ -z $pid ]] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  for other in $launcher_pid $bus_pid $display_pid; do kill "$other" 2>/dev/null || true; done
  stop_cdn
  rm -rf "$work"
}
trap stop_all EXIT
# A display of its own (whose screen is a file, for the screenshots); a session bus of its own
# with the accessibility bus on it.
own_display fb
start_private_bus
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
end_with_test "$launcher_pid"
unset GTK_A11Y

cat >"$cdn_root/pay/card.html" <<'EOF'
<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Card</title></head>
<body><h1>Card details</h1><button>Pay</button></body></html>
EOF
bundle main "index.html=<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Portal</title></head>
<body><h1>Accessible portal</h1><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
(async () => {
  bridge({ action: 'READY' });
  const answer = await bridge({ action: 'OPEN_WEBVIEW', payload: { url: '$cdn/pay/card.html', title: 'Pay for the course' } });
  console.log('probe checkout: ' + JSON.stringify(answer.outcome));
})();
</script></body></html>"
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

screen() { python3 "$(dirname "$0")/xwd_to_png.py" "$work/fb/Xvfb_screen0" "$shots/$1"; }
wait_log() { wait_until -m "never logged: $1" log_has "$1"; }
# focus_is "ROLE|NAME": the object with the keyboard focus, as the screen reader is told.
focus_is() {
  local now
  for _ in $(seq 20); do
    now=$(probe focused)
    [[ $now == "$1" ]] && return 0
    sleep 0.25
  done
  fail "the focus is on '$now', not '$1'"
}
press() { xdotool key --clearmodifiers "$1"; }

# No configuration at first: the error view.
echo '* status 500' >"$work/rules"
"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
probe find 'push button' 'Try Again' >/dev/null || fail "no 'Try Again' button: $(probe dump velquin)"
window=$(xdotool search --sync --onlyvisible --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window"
# The keyboard starts on "Try Again"; Tab goes on to "Share logs" and comes back round.
focus_is 'push button|Try Again'
press Tab
focus_is 'push button|Share logs'
sleep 0.5
screen error-share-focused.png
press Tab
focus_is 'push button|Try Again'

# The configuration answers now, the bundle slowly: "Try Again" pressed through its action brings
# the splash, which says what it is doing, then the portal.
echo '/bundles/main.zip delay 4000' >"$work/rules"
probe activate 'push button' 'Try Again' || fail "'Try Again' could not be pressed"
probe find 'progress bar' 'Loading' >/dev/null || fail "no progress on the splash: $(probe dump velquin)"
probe page heading 'Accessible portal' >/dev/null || fail "the page's heading is not in its tree"

# The checkout: its header's buttons are named; Escape asks, and the dialog is left with Tab and
# Return alone.
probe find 'push button' 'Back' >/dev/null || fail "no Back button: $(probe dump velquin)"
probe find 'push button' 'Cancel payment' >/dev/null || fail "no Cancel payment button"
probe page heading 'Card details' >/dev/null || fail "the checkout's heading is not in its tree"
# Its header says where the user pays, as an address bar does: the host and a trusted lock.
probe find label "${cdn#https://}" >/dev/null || fail "no host in the checkout's header: $(probe dump velquin)"
probe find image "Secure connection to ${cdn#https://}" >/dev/null || fail "no trusted lock for the host"
# Tab goes round the checkout alone: its header's buttons and its page, never into the portal
# it covers (where the keys would reach a page the user cannot see).
xdotool windowfocus --sync "$window"
seen="" now=$(probe focused)
for _ in $(seq 6); do
  before=$now
  press Tab
  # WebKit hands the focus on once its page has seen the key.
  for _ in $(seq 12); do
    now=$(probe focused)
    [[ $now != "$before" ]] && break
    sleep 0.25
  done
  seen+="$now;"
done
[[ $seen == *'push button|Back;'* && $seen == *'push button|Cancel payment;'* ]] ||
  fail "Tab did not reach the checkout's header: $seen"
# Its page is announced by the checkout's name (a filler or a panel before GTK 4.14, a grouping
# since). WebKitGTK 2.54 reports an unnamed panel of its own inside the view as focused when the
# page hands the focus back; the host cannot name it (it is no widget), so it passes as inside.
[[ $seen == *'|Pay for the course;'* ]] || fail "Tab never reached the named checkout page: $seen"
outside=$(tr ';' '\n' <<<"${seen%;}" | grep -vx 'push button|Back\|push button|Cancel payment\|[a-z ]*|Pay for the course\|panel|' || true)
[[ -z $outside ]] || fail "Tab left the checkout for '$outside': $seen"
press Escape
probe find 'push button' 'Stay' >/dev/null || fail "no leave dialog: $(probe dump velquin)"
leave_window=$(xdotool search --sync --onlyvisible --name '^Leave payment\?$' | head -n 1)
xdotool windowfocus --sync "$leave_window"
focus_is 'push button|Stay'
press Tab
focus_is 'push button|Leave'
sleep 0.5
screen leave-dialog.png
press Return
wait_log 'SDK: probe checkout: null'
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
pid=""
echo "accessibility: ok (screenshots in $shots)"
