#!/usr/bin/env bash
# Offline start where the network drops packets silently: configuration and bundle cached, and the
# CDN's address (the configuration endpoint and the bundle's URL) taken by a listener that accepts
# connections and never answers, so that every request waits for its time-out. Time to the page's
# READY, with the client's own log of where the time went; beside it the start where the CDN is
# merely gone (connections refused at once).
#   bench/offline_start_bench.sh [ROUNDS]            (default 2)
set -euo pipefail
source "$(dirname "$0")/startup_lib.sh"
startup_bench_init "$0" "$@"
rounds=${1:-2}

cache_portal "$ROOT/bench/shell_page" bench
# As many endpoints as a release build asks (eight hosts), all of them here.
endpoint=$VELQUIN_CONFIG_ENDPOINTS
VELQUIN_CONFIG_ENDPOINTS=$(printf "$endpoint,%.0s" 1 2 3 4 5 6 7 8)
export VELQUIN_CONFIG_ENDPOINTS=${VELQUIN_CONFIG_ENDPOINTS%,}

client() { measure_start "$VELQUIN_READY_MARK" 0 "$build/host/velquin"; }

# The CDN merely gone.
refused=()
for _ in $(seq "$rounds"); do client; refused+=("$elapsed"); done

# A listener on the CDN's port that takes every connection and never says a word.
python3 - "$cdn_port" >/dev/null 2>&1 <<'PY' &
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
PY
silent_pid=$!
sleep 0.5
silent=()
for _ in $(seq "$rounds"); do
  rm -f "$VELQUIN_READY_MARK"
  start=$(now_ms)
  "$build/host/velquin" >/dev/null 2>&1 &
  pid=$!
  wait_mark "$VELQUIN_READY_MARK" "$pid" 300
  silent+=("$(($(now_ms) - start))")
  stop "$pid"
done
kill "$silent_pid" 2>/dev/null || true

echo "offline start to READY, ms:  CDN gone (refused) $(summary "${refused[@]}");  CDN silent (accepts, never answers) $(summary "${silent[@]}")"
echo "  silent rounds: ${silent[*]}"
echo "the last silent start, from the client's log:"
logdir=$(dirname "$(dirname "$(find "$support" -name 'a1.bin' | head -n 1)")")
"$build/tools/velquin-logs" "$logdir" 2>/dev/null |
  awk '/_boot\(\)/ {buf = ""} {buf = buf $0 "\n"} END {printf "%s", buf}' |
  grep -E '_boot|Failed from|ETag check|Download|READY|Bridge ←|Loading|config|SDK' | cut -c1-200 | head -30
