# Shared set-up of the whole-program tests: a private home for the client, and checks.
set -euo pipefail
: "${VELQUIN:?}" "${VELQUIN_LOGS:?}" "${VELQUIN_APP_ID:?}" "${VELQUIN_SEED:?}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TMPDIR"
# A runtime directory of the test's own: without a session bus the client keeps one instance per
# runtime directory, so tests that run at once must not share one.
export XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
support="$XDG_DATA_HOME/$VELQUIN_APP_ID"
logdir="$support/k9m2x7f4"

# No test reaches the internet: the configuration endpoints refuse at once unless a test sets them.
export VELQUIN_CONFIG_ENDPOINTS="${VELQUIN_CONFIG_ENDPOINTS:-https://127.0.0.1:9/config}"

# VELQUIN_KEEP_LOG=FILE keeps the client's log of a failed test there.
fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${VELQUIN_KEEP_LOG:-} ]]; then
    declare -F log_text >/dev/null && log_text >"$VELQUIN_KEEP_LOG" 2>&1
    cat "$work/window.out" "$work/cdn.log" >>"$VELQUIN_KEEP_LOG" 2>/dev/null || true
  fi
  exit 1
}

# Hex of the key and iv: the ASCII characters of the seed's SHA-256 hex digest (see docs/logs.md).
digest=$(printf %s "$VELQUIN_SEED" | sha256sum | cut -c1-64)
key_hex=$(printf %s "${digest:0:32}" | od -An -tx1 | tr -d ' \n')
iv_hex=$(printf %s "${digest:32:16}" | od -An -tx1 | tr -d ' \n')

# Starts the local HTTP test server ($TEST_SERVER) in the background, stopped at exit: sets
# `server` (its pid) and `base` (its http://127.0.0.1:PORT).
start_test_server() {
  : "${TEST_SERVER:?}"
  python3 "$TEST_SERVER" >"$work/server.out" &
  server=$!
  trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do grep -q PORT "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  base="http://127.0.0.1:$(awk '{print $2}' "$work/server.out")"
}

# A session bus of our own without service activation, so that nothing else (portals, a real
# notification daemon) starts on it: sets `bus_pid` and DBUS_SESSION_BUS_ADDRESS. The caller's
# EXIT trap stops it.
start_private_bus() {
  cat >"$work/bus.conf" <<EOF_CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF_CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" &
  bus_pid=$!
  for _ in $(seq 50); do [[ -s "$work/bus.address" ]] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

# own_display [fb] [SCREEN]: a virtual display of the test's own, so that the windows it looks up
# by name, their sizes and the keys it sends are its own and never another test's on a display the
# whole run shares. Xvfb picks a free number itself (-displayfd), which `xvfb-run -a` cannot do
# safely when tests start at the same moment. With "fb", its screen is the file
# $work/fb/Xvfb_screen0 (for xwd_to_png.py). Its server is $display_pid; a watcher also ends it
# with this shell, whatever EXIT trap the test sets.
own_display() {
  local fb=()
  if [[ ${1:-} == fb ]]; then
    mkdir -p "$work/fb"
    fb=(-fbdir "$work/fb")
    shift
  fi
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800x24}" -nolisten tcp "${fb[@]}" 3>"$work/display" >/dev/null 2>&1 &
  display_pid=$!
  local shell=$$
  (while kill -0 "$shell" 2>/dev/null; do sleep 0.5; done; kill "$display_pid" 2>/dev/null) >/dev/null 2>&1 &
  for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  [[ -s "$work/display" ]] || fail "no virtual display"
  export DISPLAY=":$(cat "$work/display")"
}
