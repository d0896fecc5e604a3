# Another user of the machine cannot stand in for this user's client: with a world-writable
# runtime directory, a second OS user makes the instance folder first, holds a lock in it and
# answers every hand-over as taken. The client refuses that folder (and says why), starts, and
# keeps its rule in a private folder: a second start of its own still reaches it, never the
# other user. Needs root for the throw-away user (made here, removed at exit); skipped otherwise.
source "$(dirname "$0")/cdn_lib.sh"
if [[ $(id -u) != 0 ]]; then
  echo "SKIP: making a throw-away second OS user needs root"
  exit 77
fi
squatter="vqsquat$$"
# Outside $work (which only we may enter), where the other user can reach it.
shared_root=$(mktemp -d /tmp/velquin-shared.XXXXXX)
chmod 711 "$shared_root"
shared="$shared_root/run"
mkdir -m 777 "$shared"
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$squatter"
trap 'kill ${squat_pid:-} ${pid:-} 2>/dev/null || true; wait ${squat_pid:-} 2>/dev/null || true
      userdel "$squatter" || true; rm -rf "$work" "$shared_root"' EXIT

# The squatter: the folder, every lock a client of ours could look for taken (the session's, and
# the one named by a digest of the data directory's path, which anyone can work out), and
# sockets that say yes to everything.
cat >"$shared_root/squat.py" <<'PY'
import fcntl, json, os, socket, sys
folder, digest = sys.argv[1], sys.argv[2]
os.makedirs(folder, mode=0o777, exist_ok=True)
os.chmod(folder, 0o777)
servers = []
for name in ("squat.sock", digest + ".sock"):
    sock_path = os.path.join(folder, name)
    server = socket.socket(socket.AF_UNIX)
    server.bind(sock_path)
    os.chmod(sock_path, 0o777)
    server.listen(8)
    servers.append(server)
held = []
for name in ("session.lock", "instance.lock", digest + ".lock"):
    fd = os.open(os.path.join(folder, name), os.O_RDWR | os.O_CREAT, 0o666)
    fcntl.flock(fd, fcntl.LOCK_EX)
    os.write(fd, (sock_path + "\n").encode())
    held.append(fd)
open(os.path.join(folder, "ready"), "w").close()
import select
while True:
    ready, _, _ = select.select(servers, [], [])
    for server in ready:
        conn, _ = server.accept()
        with open(os.path.join(folder, "reached"), "a") as log:
            log.write("connection\n")
        conn.sendall(b"ok\n")
        conn.close()
PY
chmod 644 "$shared_root/squat.py"
# setpriv runs it as that user in this process (no session around it), so that its pid is the
# one to end before the user is removed.
setpriv --reuid="$squatter" --regid="$squatter" --clear-groups /usr/bin/python3 "$shared_root/squat.py" "$shared/$VELQUIN_APP_ID" \
  "$(printf %s "$support" | sha256sum | cut -c1-16)" &
squat_pid=$!
wait_until -t 10 -m "the squatter did not start" test -e "$shared/$VELQUIN_APP_ID/ready"

own_display
nobus=(env "DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus" "XDG_RUNTIME_DIR=$shared")
"${nobus[@]}" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_for "The instance folder $shared/$VELQUIN_APP_ID is not used (it belongs to user $(id -u "$squatter"))"
wait_for 'Initialized'
timeout 30 "${nobus[@]}" "$VELQUIN" >"$work/second.out" 2>&1 || fail "the second start ended with $?: $(cat "$work/second.out")"
wait_for 'A start was handed over: the running instance takes over'
kill -0 "$pid" || fail "the client ended"
[[ ! -e "$shared/$VELQUIN_APP_ID/reached" ]] || fail "a start of ours talked to the other user's socket"
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
pid=
echo "instance folder of another user: ok"
