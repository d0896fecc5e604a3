# A second start brings the running window forward on Wayland: the launcher (a dock, the app
# grid) gives the second start an activation token, the second start hands its activation over
# to the first, token included, and the compositor makes the first window the active one again
# (the host logs its window's active state). On GNOME's compositor, headless, of the test's own.
#
# One table row per hand-over; "bus" goes through the session bus, where GApplication carries the
# token.
source "$(dirname "$0")/cdn_lib.sh"
[[ -n ${WAYLAND_DISPLAY:-} ]] || own_compositor
start_cdn
launcher=""
trap 'kill $launcher 2>/dev/null || true; stop_cdn; rm -rf "$work"' EXIT
probe_portal
export G_MESSAGES_DEBUG=Host
# The window's last state the host logged: "active" or "in the background".
window_is() { [[ $(log_text | grep -o 'The window is .*' | tail -n 1) == "The window is $1" ]]; }

while read -r handover; do
  case $handover in
    bus) start_private_bus ;;
  esac
  rm -rf "$support"
  "$VELQUIN" >"$work/window.out" 2>&1 &
  pid=$!
  wait_for 'SDK: probe page ran'
  wait_until window_is active
  # The launcher's window takes the focus; once it has it, it starts the client again, handing it
  # its token, and the second start ends once it has handed over.
  rm -f "$work/token"
  /usr/bin/python3 "$(dirname "$0")/wayland_launcher.py" bash -c \
    'printf %s "${XDG_ACTIVATION_TOKEN:-${DESKTOP_STARTUP_ID:-}}" >"$0.part" && mv "$0.part" "$0" && exec "$1"' \
    "$work/token" "$VELQUIN" >"$work/launcher.out" 2>&1 &
  launcher=$!
  wait_for 'The window is in the background'
  wait_for "$work/token"
  wait_until window_is active
  kill "$launcher"
  kill -TERM "$pid"
  wait "$pid" || fail "$handover: the client exited with $?: $(tail -5 "$work/window.out")"
  echo "$handover: brought forward (token $(cat "$work/token"))"
done <<EOF_CASES
bus
EOF_CASES
echo "raise on second start: ok"
