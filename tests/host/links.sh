# Links into the portal (<scheme>://...): a cold start with one, and starts while the client runs,
# without a session bus (the lock's hand-over) and with one (the command line over the bus, and
# `gio open` through the desktop entry, which opens it over the bus as a browser does). The page
# gets each link exactly once, as data: quotes, script, ../ and a long query reach it unchanged,
# the page is not reloaded or navigated, a too long link is refused, and the log quotes links
# without their query values. A start on another data directory in the same session is refused
# on both paths, naming both directories. A bus-less start passes the launcher's activation token.
source "$(dirname "$0")/cdn_lib.sh"
: "${VELQUIN_DESKTOP_ENTRY:?}"
scheme=$(sed -n 's|^MimeType=x-scheme-handler/\(.*\);$|\1|p' "$VELQUIN_DESKTOP_ENTRY")
[[ -n $scheme ]] || fail "the desktop entry names no scheme: $(cat "$VELQUIN_DESKTOP_ENTRY")"
grep -q '^Exec=velquin %U$' "$VELQUIN_DESKTOP_ENTRY" || fail "the entry's command takes no links"

own_display
start_cdn
# The page logs each link it gets, base64 (so that the client's own lines are what the log
# check below reads), with the time its document loaded (one document, never reloaded).
bundle links 'index.html=<!doctype html><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
const loaded = String(Date.now()) + String(Math.random()).slice(2, 8);
window.SdkReceiveMessage = (event) => {
  if (event.action !== "LINK_OPENED") return;
  const bytes = new TextEncoder().encode(event.payload.url);
  console.log("links got " + loaded + " " + btoa(String.fromCharCode(...bytes)));
};
(async () => {
  await bridge({ action: "READY" });
  console.log("links listen " + JSON.stringify(await bridge({ action: "START_LINK_LISTENER" })));
})().catch((e) => console.log("links failed " + e.message));
</script>'
config "[{\"id\":\"links\",\"local_path\":\"static-sdk-assets/links\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/links.zip\"}]"

b64() { printf %s "$1" | base64 -w0; }
got() { wait_for "links got [0-9]* $(b64 "$1")\$"; }
pad=$(head -c 1500 /dev/zero | tr '\0' A)
cold="$scheme://lesson/42?token=s3cret-one&x=1"
hostile="$scheme://lesson/43/../../../etc/passwd?q=%22'\"><script>alert(1)</script>&next=javascript:alert(2)&token=s3cret-two&pad=$pad"
long="$scheme://lesson/44?token=s3cret-three&q=$(head -c 40000 /dev/zero | tr '\0' B)"
expect_refusal() {  # expect_refusal OUTPUT: the start on another data directory ended with 1, saying why
  [[ $1 == 1 ]] || fail "a start on another data directory: status $1: $(cat "$work/other.out")"
  grep -q "runs in this session on the data directory $(realpath "$support"); this start asked for $work/other/$VELQUIN_APP_ID" \
    "$work/other.out" || fail "no clear message: $(cat "$work/other.out")"
}

# Without a bus: a cold start with a link, then starts handed over through the lock's socket.
nobus=(env "DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus")
"${nobus[@]}" "$VELQUIN" "$cold" >"$work/window.out" 2>&1 &
pid=$!
wait_for 'links listen {"success":true}'
got "$cold"
XDG_ACTIVATION_TOKEN=token-of-the-launcher timeout 30 "${nobus[@]}" "$VELQUIN" "$hostile" >"$work/second.out" 2>&1 ||
  fail "the start handed over ended with $?: $(cat "$work/second.out")"
got "$hostile"
wait_for "Brought forward with the launcher's activation token (21 bytes)"
# An X11 launcher's startup id (which GTK takes out of the environment as it loads) too.
DESKTOP_STARTUP_ID=launcher_TIME42 timeout 30 "${nobus[@]}" "$VELQUIN" "$long" >"$work/long.out" 2>&1 ||
  fail "a long link's start: $(cat "$work/long.out")"
wait_for 'Link refused (longer than 32768 bytes)'
wait_for "Brought forward with the launcher's activation token (15 bytes)"
status=0
timeout 30 "${nobus[@]}" XDG_DATA_HOME="$work/other" "$VELQUIN" "$scheme://lesson/45" >"$work/other.out" 2>&1 || status=$?
expect_refusal $status
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"

# With a bus: a cold start with a link, a start on the bus, the desktop entry through gio.
start_private_bus
trap 'kill "$bus_pid" 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
mkdir -p "$XDG_DATA_HOME/applications" "$work/config"
sed "s|^Exec=velquin|Exec=$VELQUIN|" "$VELQUIN_DESKTOP_ENTRY" >"$XDG_DATA_HOME/applications/$VELQUIN_APP_ID.desktop"
printf '[Default Applications]\nx-scheme-handler/%s=%s.desktop\n' "$scheme" "$VELQUIN_APP_ID" >"$work/config/mimeapps.list"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/share"
on_bus=("$scheme://lesson/46?token=s3cret-four" "$scheme://lesson/47?token=s3cret-five" "$scheme://lesson/48?token=s3cret-six")
"$VELQUIN" "${on_bus[0]}" >"$work/window.out" 2>&1 &
pid=$!
got "${on_bus[0]}"
timeout 30 "$VELQUIN" "${on_bus[1]}" >"$work/second.out" 2>&1 || fail "the start on the bus: $(cat "$work/second.out")"
got "${on_bus[1]}"
timeout 30 gio open "${on_bus[2]}" >"$work/gio.out" 2>&1 || fail "gio open: $(cat "$work/gio.out")"
got "${on_bus[2]}"
status=0
timeout 30 env XDG_DATA_HOME="$work/other" "$VELQUIN" >"$work/other.out" 2>&1 || status=$?
expect_refusal $status
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"

# Each link once, as given; one document per start; no link in the log with its query values.
text=$(log_text)
for link in "$cold" "$hostile" "${on_bus[@]}"; do
  [[ $(grep -c "links got [0-9]* $(b64 "$link")\$" <<<"$text") == 1 ]] || fail "not received once: $link"
done
[[ $(grep -c 'links got' <<<"$text") == 5 ]] || fail "links received: $(grep 'links got' <<<"$text")"
[[ $(grep 'links got' <<<"$text" | awk '{print $(NF-1)}' | sort -u | wc -l) == 2 ]] ||
  fail "a page was reloaded: $(grep 'links got' <<<"$text")"
! grep -q 's3cret' <<<"$text" || fail "a query value in the log: $(grep 's3cret' <<<"$text" | head -3)"
grep -qF "Link opened, kept until the page takes links: $scheme://lesson/42?token=…&x=…" <<<"$text" ||
  fail "the cold start's link: $(grep 'Link' <<<"$text")"
! grep -q '/etc/passwd' <<<"$(grep -v 'Link opened' <<<"$text")" || fail "the link was followed: $(grep passwd <<<"$text")"
echo "links: ok"
