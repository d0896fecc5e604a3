# A start in an environment a desktop session can leave behind still shows the portal: a bus
# address whose socket folder is gone (the accessibility bus named in the environment or given by
# the session bus, the session bus itself), which the web view's sandbox cannot bind, and a system
# without the desktop's settings schemas, which GLib's proxy lookup needs. The log names the bus
# the client started without, and why.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
trap 'kill ${launcher:-} ${bus_pid:-} 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display
probe_portal

# The session bus's accessibility launcher, still running after its socket's folder went.
start_private_bus
/usr/bin/python3 - "unix:path=$work/gone/at-spi/bus" >"$work/launcher.out" 2>&1 <<'PY' &
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
class Launcher(dbus.service.Object):
    @dbus.service.method("org.a11y.Bus", out_signature="s")
    def GetAddress(self):
        return sys.argv[1]
name = dbus.service.BusName("org.a11y.Bus", dbus.SessionBus())
Launcher(dbus.SessionBus(), "/org/a11y/bus")
print("ready", flush=True)
GLib.MainLoop().run()
PY
launcher=$! pid=$!
wait_for "$work/launcher.out"
launcher_bus=$DBUS_SESSION_BUS_ADDRESS
export DBUS_SESSION_BUS_ADDRESS=disabled:  # the other starts have none
mkdir -p "$work/no-schemas"
gone="unix:path=$work/gone/bus"

# name | the start's environment | what its log (or its output, for "out:") shows
while IFS='|' read -r name environment shown; do
  export XDG_DATA_HOME="$work/$name"
  logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
  read -ra vars <<<"$environment"
  run_window_until 'SDK: probe page ran' "${vars[@]}"
  if [[ $shown == out:* ]]; then
    grep -qF -- "${shown#out:}" "$work/window.out" || fail "$name: no '${shown#out:}' in $(cat "$work/window.out")"
  else
    log_text | grep -qF -- "$shown" || fail "$name: no '$shown' in the log: $(log_text | grep -E 'WARN|ERR')"
  fi
  echo "$name: the portal ran"
done <<EOF_CASES
accessibility|AT_SPI_BUS_ADDRESS=$gone|Starting without the accessibility bus (AT_SPI_BUS_ADDRESS gave $gone): the folder of its socket, $work/gone, cannot be reached
launcher|DBUS_SESSION_BUS_ADDRESS=$launcher_bus|Starting without the accessibility bus (org.a11y.Bus on the session bus gave unix:path=$work/gone/at-spi/bus)
session|DBUS_SESSION_BUS_ADDRESS=$gone|Starting without the session bus (DBUS_SESSION_BUS_ADDRESS $gone): the folder of its socket, $work/gone, cannot be reached
schemas|XDG_DATA_DIRS=$work/no-schemas GSETTINGS_SCHEMA_DIR=|out:The desktop's proxy settings are not installed
EOF_CASES
echo "stale buses: ok"
