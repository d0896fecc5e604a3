# Shared set-up of the whole-program tests: a private home for the client, and checks.
set -euo pipefail
: "${VELQUIN:?}" "${VELQUIN_LOGS:?}" "${VELQUIN_APP_ID:?}" "${VELQUIN_SEED:?}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TMPDIR"
support="$XDG_DATA_HOME/$VELQUIN_APP_ID"
logdir="$support/k9m2x7f4"

# Nothing of one test reaches another or outlives it: a runtime folder of its own (without a
# session bus the client keeps one instance per runtime folder; sockets, an accessibility bus's
# socket), and no session bus but one the test starts itself (start_private_bus). "disabled:" is
# no bus at all: unset, GLib would autolaunch one on the X display (with dbus-x11 installed),
# which outlives the test and is handed to every later client on that display, the accessibility
# bus's socket with it under a HOME already deleted.
export XDG_RUNTIME_DIR="$work/run" DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset AT_SPI_BUS_ADDRESS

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

# wait_until [-t SECONDS] [-p PID] [-l FILE] [-m WHAT] COMMAND...: until COMMAND succeeds (its
# output dropped), tried every 0.1 s for SECONDS (60 unless told); fails (saying WHAT, or the
# command) when the time runs out, or at once when the process PID (the client, $pid, unless
# told; "" for none) ends first, showing FILE's last lines ($work/window.out, the client's
# output, unless told). The one polling loop of the tests.
wait_until() {
  local limit=60 watched=${pid:-} shown="$work/window.out" what=""
  while [[ $1 == -[tplm] ]]; do
    case $1 in -t) limit=$2 ;; -p) watched=$2 ;; -l) shown=$2 ;; -m) what=$2 ;; esac
    shift 2
  done
  local deadline=$((SECONDS + limit))
  what=${what:-"never true: $*"}
  until "$@" >/dev/null 2>&1; do
    if [[ -n $watched ]] && ! kill -0 "$watched" 2>/dev/null; then
      fail "$what (process $watched ended first); $(tail -5 "$shown" 2>/dev/null)"
    fi
    ((SECONDS < deadline)) || fail "$what; $(tail -5 "$shown" 2>/dev/null)"
    sleep 0.1
  done
}

# start_headless FD [OUT]: the headless client (docs/headless.md) reading a FIFO that this shell
# holds open on descriptor FD (the client runs until `exec FD>&-`), its lines in OUT ($work/out
# unless told); sets `client` and `fifo`.
start_headless() {
  local fd=$1 out=${2:-$work/out}
  fifo="$work/in.$fd"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$VELQUIN" --headless <"$fifo" >"$out" &
  client=$!
  eval "exec $fd>\"\$fifo\""
}

# end_with_test TARGET: kill's TARGET (a pid, or -PGID for a process group) ends when this test's
# shell does, whatever EXIT trap the test sets (or when the shell is killed and runs none).
end_with_test() {
  local shell=$$ target=$1
  (while kill -0 "$shell" 2>/dev/null; do sleep 0.5; done; kill -- "$target" 2>/dev/null) >/dev/null 2>&1 &
}

# bus_daemon DIR: a session bus listening in DIR, without service activation, so that nothing
# else (portals, a real notification daemon) starts on it: sets bus_daemon_pid and
# bus_daemon_address. It ends with the test.
bus_daemon() {
  cat >"$1/bus.conf" <<EOF_CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF_CONF
  # (Its complaint that it may not raise its file limit is no news.)
  dbus-daemon --config-file="$1/bus.conf" --nofork --print-address=3 3>"$1/bus.address" 2>/dev/null &
  bus_daemon_pid=$!
  end_with_test "$bus_daemon_pid"
  wait_until -t 5 -p "$bus_daemon_pid" test -s "$1/bus.address"
  bus_daemon_address=$(head -n 1 "$1/bus.address")
}

# start_private_bus: the test's session bus (bus_daemon in $work): sets bus_pid and
# DBUS_SESSION_BUS_ADDRESS.
start_private_bus() {
  bus_daemon "$work"
  bus_pid=$bus_daemon_pid
  export DBUS_SESSION_BUS_ADDRESS=$bus_daemon_address
}

# own_display [fb] [SCREEN]: a virtual display of the test's own, so that the windows it looks up
# by name, their sizes and the keys it sends are its own and never another test's on a display the
# whole run shares. Xvfb picks a free number itself (-displayfd), which `xvfb-run -a` cannot do
# safely when tests start at the same moment. With "fb", its screen is the file
# $work/fb/Xvfb_screen0 (for xwd_to_png.py). Its server is $display_pid; it ends with the test.
own_display() {
  if [[ -n ${WAYLAND_DISPLAY:-} ]]; then
    [[ ${1:-} != fb ]] || fail "a screen file needs an X display"
    return 0  # the test's own compositor (VELQUIN_DISPLAY=mutter) is its display
  fi
  local fb=()
  if [[ ${1:-} == fb ]]; then
    mkdir -p "$work/fb"
    fb=(-fbdir "$work/fb")
    shift
  fi
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800x24}" -nolisten tcp "${fb[@]}" 3>"$work/display" >/dev/null 2>&1 &
  display_pid=$!
  end_with_test "$display_pid"
  wait_until -t 10 -p "$display_pid" test -s "$work/display"
  export DISPLAY=":$(cat "$work/display")"
}

# own_compositor [WIDTHxHEIGHT]: GNOME's compositor, headless with one virtual monitor, on a
# private bus of its own, its socket in this test's runtime folder; the test's clients are
# Wayland clients on it (WAYLAND_DISPLAY, GDK_BACKEND) and get no X display. A virtual keyboard
# gives its windows the keyboard focus, and GTK's active state with it, as on a desktop. Its log
# is $work/compositor/log; it ends with the test.
own_compositor() {
  local name=wayland-test dir="$work/compositor"
  mkdir -p "$dir"
  bus_daemon "$dir"
  DBUS_SESSION_BUS_ADDRESS=$bus_daemon_address mutter --headless --wayland --no-x11 --wayland-display="$name" \
    --virtual-monitor "${1:-1280x800}" >"$dir/log" 2>&1 &
  compositor_pid=$!
  end_with_test "$compositor_pid"
  wait_until -t 20 -p "$compositor_pid" -l "$dir/log" test -S "$XDG_RUNTIME_DIR/$name"
  DBUS_SESSION_BUS_ADDRESS=$bus_daemon_address /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/compositor_keyboard.py" \
    >"$dir/keyboard" 2>&1 &
  local keyboard=$!
  end_with_test "$keyboard"
  wait_until -t 20 -p "$keyboard" -l "$dir/keyboard" grep -qs ready "$dir/keyboard"
  export WAYLAND_DISPLAY=$name GDK_BACKEND=wayland
  unset DISPLAY
}

# VELQUIN_DISPLAY=mutter: the whole test on a compositor of its own instead of an X display.
if [[ ${VELQUIN_DISPLAY:-} == mutter ]]; then
  own_compositor
fi
