# Started the way the desktop starts a D-Bus activatable entry: the session bus runs the command
# of the service file the build installs (here pointed at the built client) on an Activate call;
# the client opens its window and boots, and the "quit" action ends it, with its log written.
source "$(dirname "$0")/lib.sh"
: "${VELQUIN_DBUS_SERVICE:?}"
[[ "$(sed -n 's/^Name=//p' "$VELQUIN_DBUS_SERVICE")" == "$VELQUIN_APP_ID" ]] ||
  fail "the service file names another bus name: $(cat "$VELQUIN_DBUS_SERVICE")"
grep -q '^Exec=/.*/velquin --gapplication-service$' "$VELQUIN_DBUS_SERVICE" ||
  fail "the service file's command: $(cat "$VELQUIN_DBUS_SERVICE")"
services="$work/share/dbus-1/services"
mkdir -p "$services"
sed "s|^Exec=.*|Exec=$VELQUIN --gapplication-service|" "$VELQUIN_DBUS_SERVICE" >"$services/$VELQUIN_APP_ID.service"

export OBJECT_PATH="/${VELQUIN_APP_ID//./\/}" LOGDIR="$logdir"
own_display
XDG_DATA_DIRS="$work/share:/usr/share" timeout 100 dbus-run-session -- bash -c '
  set -euo pipefail
  app() { gdbus call --session --dest "$VELQUIN_APP_ID" --object-path "$OBJECT_PATH" \
    --method "org.freedesktop.Application.$1" "${@:2}" >/dev/null; }
  owned() { [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$VELQUIN_APP_ID") == *true* ]]; }
  ! owned || { echo "FAIL: the name is owned before the call" >&2; exit 1; }
  app Activate "{}"
  for _ in $(seq 300); do [[ -n "$(find "$LOGDIR" -name "a*.bin" 2>/dev/null)" ]] && break; sleep 0.1; done
  [[ -n "$(find "$LOGDIR" -name "a*.bin" 2>/dev/null)" ]] || { echo "FAIL: the activated client did not boot" >&2; exit 1; }
  app ActivateAction quit "[]" "{}"
  for _ in $(seq 300); do owned || break; sleep 0.1; done
  ! owned || { echo "FAIL: the client did not quit" >&2; exit 1; }
' || fail "D-Bus activation (status $?)"
"$VELQUIN_LOGS" "$logdir" | grep -q 'Initialized' || fail "no readable log"
echo "D-Bus activation: ok"
