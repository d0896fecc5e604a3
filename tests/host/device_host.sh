# The windowed client on a private session bus: ENABLE_WAKELOCK reaches the session manager's
# idle inhibition (a fake one on that bus) and DISABLE_WAKELOCK releases it; LAUNCH_URL hands a
# mail URL to the handler that a temporary XDG tree makes the default.
source "$(dirname "$0")/cdn_lib.sh"

own_display
start_private_bus
/usr/bin/python3 "$(dirname "$0")/fake_session_manager.py" "$work/inhibitor" &
manager_pid=$!
trap 'kill "$manager_pid" "$bus_pid" 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
wait_until -t 10 -p "$manager_pid" -m "the fake session manager did not start" test -e "$work/inhibitor.ready"

# The mail handler: a script named by a desktop entry that mimeapps.list makes the default.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/launched"\n' "$work" >"$work/bin/mail-handler"
chmod +x "$work/bin/mail-handler"
printf '[Desktop Entry]\nType=Application\nName=Test mail\nExec=%s/bin/mail-handler %%u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n' \
  "$work" >"$XDG_DATA_HOME/applications/velquin-test-mail.desktop"
printf '[Default Applications]\nx-scheme-handler/mailto=velquin-test-mail.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# The page: wake lock on, a pause for the test to look, off, then the mail URL.
start_cdn
bundle device 'index.html=<!doctype html><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
const say = (text) => console.log("device " + text);
(async () => {
  bridge({ action: "READY" });
  say("enable " + JSON.stringify(await bridge({ action: "ENABLE_WAKELOCK" })));
  await new Promise((resolve) => setTimeout(resolve, 300));
  say("disable " + JSON.stringify(await bridge({ action: "DISABLE_WAKELOCK" })));
  say("launch " + JSON.stringify(await bridge({ action: "LAUNCH_URL", payload: { url: "mailto:desk@example.com" } })));
})().catch((e) => say("failed " + e.message));
</script>'
config "[{\"id\":\"device\",\"local_path\":\"static-sdk-assets/device\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/device.zip\"}]"

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
launched() { log_has 'device launch\|device failed' && [[ -s "$work/launched" ]]; }
wait_until launched
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
text=$(log_text)
for line in 'device enable {"success":true}' 'device disable {"success":true}' 'device launch {"success":true}'; do
  grep -qF "$line" <<<"$text" || fail "missing: $line; $(grep -E 'device|Wakelock|ERR' <<<"$text" | tail -5)"
done
grep -q 'Wakelock \[OK \] Wakelock enabled (result=true)' <<<"$text" || fail "no wakelock line"
# One inhibition of idleness (GTK's flag 8), released with its own cookie.
calls=$(cat "$work/inhibitor")
[[ $(grep -c '^inhibit ' <<<"$calls") == 1 ]] || fail "inhibitions: $calls"
cookie=$(sed -n 's/^inhibit cookie=\([0-9]*\) flags=8 .*/\1/p' <<<"$calls")
[[ -n $cookie ]] || fail "not an idle inhibition: $calls"
[[ $(tail -n 1 <<<"$calls") == "uninhibit cookie=$cookie" ]] || fail "not released: $calls"
[[ $(cat "$work/launched") == 'mailto:desk@example.com' ]] || fail "the mail handler got: $(cat "$work/launched")"
echo "session manager saw: $(tr "\n" ";" <"$work/inhibitor")"
echo "device host: ok"
