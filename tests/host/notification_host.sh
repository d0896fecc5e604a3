# The windowed client on a private session bus with a fake notification server on it: a
# notification shown before INIT_LOCAL_NOTIFICATIONS gets the missing-channel error; after it,
# SHOW_LOCAL_NOTIFICATION reaches the server with its title, body and button; a click on the body
# gives the page exactly one LOCAL_NOTIFICATION_TAPPED with the id and payload, and a click on the
# button of a second notification (a clicked one is gone, as on a real desktop) one with its
# action id. The headless client, which has no notification service, says so.
source "$(dirname "$0")/cdn_lib.sh"

own_display
start_private_bus
/usr/bin/python3 "$(dirname "$0")/fake_notification_server.py" "$work/notified" &
server_pid=$!
trap 'kill "$server_pid" "$bus_pid" 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
wait_until -t 10 -p "$server_pid" -m "the fake notification server did not start" test -e "$work/notified.ready"
click() {
  [[ $(gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method org.velquin.Test.Click "$1" "$2") == '(true,)' ]] || fail "the server has no \"$2\" on notification $1"
}

start_cdn
bundle notify 'index.html=<!doctype html><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
const say = (text) => console.log("notify " + text);
const lesson = (id, n) => bridge({ action: "SHOW_LOCAL_NOTIFICATION",
  payload: { id, iconResName: "ic", title: "Lesson ready", body: "Chapter " + n + " is waiting",
             payload: "lesson-" + n, actions: [{ id: "later", title: "Remind me later" }] } });
window.SdkReceiveMessage = async (event) => {
  if (event.action !== "LOCAL_NOTIFICATION_TAPPED") return;
  say("tapped " + JSON.stringify(event.payload));
  if (event.payload.id === 42) say("second " + JSON.stringify(await lesson(43, 4)));
};
(async () => {
  bridge({ action: "READY" });
  say("early " + JSON.stringify(await bridge({ action: "SHOW_LOCAL_NOTIFICATION",
    payload: { id: 1, iconResName: "ic", title: "Too early" } })));
  say("init " + JSON.stringify(await bridge({ action: "INIT_LOCAL_NOTIFICATIONS",
    payload: { defaultIcon: "ic", channel: { id: "lessons", name: "Lessons", importance: "high" } } })));
  say("show " + JSON.stringify(await lesson(42.7, 3)));
})().catch((e) => say("failed " + e.message));
</script>'
config "[{\"id\":\"notify\",\"local_path\":\"static-sdk-assets/notify\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/notify.zip\"}]"

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_context='notify|ERR'
wait_for 'notify show \|notify failed'
[[ -s "$work/notified" ]] || fail "the server got no notification"
click 1 default
wait_for 'notify second'
click 2 'Remind me later'
wait_for 'notify tapped.*later'
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"

text=$(log_text)
# The early answer as a value: the order of an answer's keys is not part of what the page gets.
early=$(grep -o 'notify early {.*}' <<<"$text" | head -n 1 | sed 's/^notify early //' | jq -cS . 2>/dev/null || true)
[[ $early == '{"error":"Bad state: No notification channel configured. Pass channelId/channelName or call initializeLocalNotifications with a channel first.","success":false}' ]] ||
  fail "the early answer: ${early:-none}; $(grep -E 'notify|ERR' <<<"$text" | tail -5)"
for line in 'notify init {"success":true}' 'notify show {"success":true}' \
  'notify tapped {"id":42,"actionId":null,"input":null,"payload":"lesson-3","notificationResponseType":"selectedNotification"}' \
  'notify second {"success":true}' \
  'notify tapped {"id":43,"actionId":"later","input":null,"payload":"lesson-4","notificationResponseType":"selectedNotificationAction"}'; do
  grep -qF "$line" <<<"$text" || fail "missing: $line; $(grep -E 'notify|ERR' <<<"$text" | tail -5)"
done
[[ $(grep -c 'notify tapped' <<<"$text") == 2 ]] || fail "taps delivered: $(grep 'notify tapped' <<<"$text")"
# Two notifications reached the server, with the page's titles, bodies and buttons.
notified=$(cat "$work/notified")
[[ $(jq -c '[.summary, .body, .actions, .default]' <<<"$notified" | tr '\n' ' ') == \
  '["Lesson ready","Chapter 3 is waiting",["Remind me later"],true] ["Lesson ready","Chapter 4 is waiting",["Remind me later"],true] ' ]] ||
  fail "the server got: $notified"
echo "server saw: $notified"

# A session bus without a notification server: the page learns that nothing was shown, and the
# log says so under the notifications' tag (not as a stray line of the toolkit's).
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
bundle notify 'index.html=<!doctype html><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
(async () => {
  bridge({ action: "READY" });
  await bridge({ action: "INIT_LOCAL_NOTIFICATIONS", payload: { defaultIcon: "ic", channel: { id: "l", name: "L" } } });
  console.log("notify unserved " + JSON.stringify(await bridge({ action: "SHOW_LOCAL_NOTIFICATION",
    payload: { id: 7, iconResName: "ic", title: "Nobody listens" } })));
})().catch((e) => console.log("notify failed " + e.message));
</script>'
run_window_until 'notify unserved \|notify failed'
unserved='No notification server on the session bus: the notification was not shown'
answer=$(log_text | sed -n 's/.*notify unserved //p')
[[ $(jq -c '[.success, .error]' <<<"$answer") == "[false,\"$unserved\"]" ]] || fail "unserved answer: $answer"
log_text | grep -qF "PushNotif [ERR] Notification 7 not shown: $unserved" || fail "no failure line of the notifications"

# The headless client has no notification service: a clear failure, and the process goes on.
out=$(printf '%s\n' '{"id":1,"args":[{"action":"INIT_LOCAL_NOTIFICATIONS","payload":{"defaultIcon":"ic"}}]}' |
  env -u DBUS_SESSION_BUS_ADDRESS "$VELQUIN" --headless)
answer=$(jq -c 'select(.id == 1) | .result' <<<"$out")
[[ $answer == '{"success":false,"error":"Local notifications are not available here: this client has no desktop notification service"}' ]] ||
  fail "headless answer: $answer"
echo "notification host: ok"
