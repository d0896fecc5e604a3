#!/usr/bin/env bash
# Offline start where the network drops packets silently: configuration and bundle cached, and the
# CDN's address (the configuration endpoint and the bundle's URL) taken by a listener that accepts
# connections and never answers, so that every request would wait for its time-out. Time to the
# page's READY, with the client's own log of where the time went; beside it the start where the
# CDN is merely gone (connections refused at once), and the start where the CDN answers with a new
# bundle (which must be the one shown on that start).
#   bench/offline_start_bench.sh [ROUNDS]            (default 2)
# VELQUIN_NETWORK_BUDGET (ms; 0 waits for the network as before the budget) is passed on to the
# client; without it the client uses the wait it learns from the rounds before (the refused rounds
# run first, as a network that answers at once would teach it).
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
wait "$silent_pid" 2>/dev/null || true
logdir=$(dirname "$(dirname "$(find "$support" -name 'a1.bin' | head -n 1)")")
# The last start's lines that say where its time went.
last_start_log() {
  "$build/tools/velquin-logs" "$logdir" 2>/dev/null |
    awk '/_boot\(\)/ {buf = ""} {buf = buf $0 "\n"} END {printf "%s", buf}' |
    grep -E '_boot|Failed from|ETag|Download|READY|Bridge ←|Loading|config|SDK|background|Bundle' | cut -c1-200 | head -30
}
silent_log=$(last_start_log)

# The CDN back on its address, answering, with a new bundle each round: downloaded and shown on
# that start (the bundle's marker file is on disk once READY came).
cdn_root="$work/cdn"
"$build/tools/velquin-cdn" --root "$cdn_root" --port "$cdn_port" --ca-out "$work/ca.pem" --cert-dir "$work/cdn-certs" \
  --sign-key "$velquin_dev_sign_key" >"$work/cdn-answering.log" &
answering_pid=$!
for _ in $(seq 100); do [[ -s "$work/cdn-answering.log" ]] && break; sleep 0.05; done
fresh=()
for round in $(seq "$rounds"); do
  staging="$work/fresh-bundle"
  rm -rf "$staging" && cp -r "$ROOT/bench/shell_page" "$staging"
  echo "fresh-$round" >"$staging/fresh.txt"
  (cd "$staging" && python3 -c 'import os, zipfile, sys
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for f in sorted(os.listdir(".")): z.write(f)' "$cdn_root/bundles/bench.zip")
  client
  fresh+=("$elapsed")
  [[ $(cat "$support/static-sdk-assets/bench/fresh.txt" 2>/dev/null) == "fresh-$round" ]] ||
    echo "round $round: the new bundle was NOT the one shown" >&2
done
kill "$answering_pid" 2>/dev/null || true

echo "offline start to READY, ms (network budget ${VELQUIN_NETWORK_BUDGET:-learnt from the rounds before})":
echo "  CDN gone (refused)                  $(summary "${refused[@]}")"
echo "  CDN silent (accepts, never answers) $(summary "${silent[@]}")"
echo "  CDN answering with a new bundle     $(summary "${fresh[@]}")"
echo "the last silent start, from the client's log:"
echo "$silent_log"
