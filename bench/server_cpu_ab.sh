#!/usr/bin/env bash
# Server CPU per request of two servers measured at the same moment, for changes too small for
# bench/peer_bench.sh to see through the machine's drift:
#   bench/server_cpu_ab.sh [ROUNDS] A B        (ROUNDS defaults to 8; CONNECTIONS=32 for more than 8)
# A and B are each a velquin-serve binary or a peer of the shared kit (nginx, h2o, lighttpd). Both
# run pinned to CPU 0 at once, each loaded by its own wrk (one thread, $CONNECTIONS connections) on CPU 1 for
# 3 s per round: whatever the host does to the machine's speed in a round, it does to both. A
# server's CPU time (utime + stime of its process) over the requests it answered is its cost per
# request; its throughput is not compared, since the two share the core unevenly. Workloads: one
# 16 KiB file (small16k) and 200 small files in rotation (rotate200). Prints each round's cost and
# B ÷ A per round with the median; two copies of one build give 0.98-1.02.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
VELQUIN_PACKAGES+=(nginx-light wrk curl h2o lighttpd lighttpd-mod-openssl)
ensure_packages
rounds=8
connections=${CONNECTIONS:-8}
[[ $# -eq 3 ]] && { rounds=$1; shift; }
(($# == 2)) || { sed -n '2,12p' "$0" >&2; exit 2; }

kit=/tmp/velquin-peer-bench
[[ -d "$kit" ]] || cp -r "$ROOT/../shared/peer-bench" "$kit"
chmod -R u+w "$kit"
cd "$kit"
source ./env.sh
[[ -s fixtures/manifest.txt ]] || ./gen-fixtures.sh >/dev/null
www="$kit/fixtures/www"
ln -sfn / "$www/__custom"
support=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$www/__custom"
  rm -rf "$support"
}
trap cleanup EXIT

# start SIDE SERVER: sets port_SIDE, pid_SIDE and prefix_SIDE (what the kit's paths are served under).
start() {
  local side=$1 server=$2 port pid prefix
  case $server in
    nginx) port=18443 prefix=""; taskset -c 0 nginx -p "$kit/" -c "$kit/nginx.conf" -e "$kit/logs/nginx-error.log" >/dev/null 2>&1 & ;;
    h2o) port=18444 prefix=""; taskset -c 0 h2o -m worker -c "$kit/h2o.conf" >/dev/null 2>&1 & ;;
    lighttpd) port=18445 prefix=""; taskset -c 0 lighttpd -D -f "$kit/lighttpd.conf" >/dev/null 2>&1 & ;;
    *) [[ $side == a ]] && port=18470 || port=18471
       prefix="/__custom$www"
       taskset -c 0 "$server" --port "$port" --cert fixtures/cert.pem --key fixtures/key.pem \
         --support "$support/$side" >/dev/null 2>&1 & ;;
  esac
  pid=$!
  pids+=("$pid")
  wait_tls_port "$port" 15 || { echo "$server did not answer on 127.0.0.1:$port" >&2; exit 1; }
  printf -v "port_$side" %s "$port"
  printf -v "prefix_$side" %s "$prefix"
  printf -v "pid_$side" %s "$pid"
  sed "s|^|$prefix|" fixtures/small-list.txt >"$support/list-$side.txt"
}
[[ $1 == "$2" && ! -x $1 ]] && { echo "a peer cannot run twice at once" >&2; exit 2; }
start a "$1"
start b "$2"

# The process's CPU time in clock ticks, its threads and (for a peer's master) its children included.
ticks() {
  local total=0 pid
  for pid in $(descendants "$1"); do
    total=$((total + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A before
cost() {  # cost SIDE: CPU microseconds per request over the round
  local pid_var=pid_$1 requests
  requests=$(sed -n 's/.*PKRESULT requests=\([0-9]*\).*/\1/p' "$support/wrk-$1.out")
  echo "scale=2; ($(ticks "${!pid_var}") - ${before[$1]}) * 1000000 / $hz / $requests" | bc
}
for workload in small16k rotate200; do
  costs_a=() costs_b=() ratios=()
  for _ in $(seq "$rounds"); do
    before=([a]=$(ticks "$pid_a") [b]=$(ticks "$pid_b"))
    loads=()
    for side in a b; do
      port_var=port_$side prefix_var=prefix_$side
      list=""
      [[ $workload == rotate200 ]] && list="$support/list-$side.txt"
      PK_LIST=$list taskset -c 1 wrk -t1 -c"$connections" -d3s -s "$kit/wrk-bench.lua" \
        "https://127.0.0.1:${!port_var}${!prefix_var}/one-16k.js" >"$support/wrk-$side.out" &
      loads+=($!)
    done
    wait "${loads[@]}"
    a=$(cost a) b=$(cost b)
    costs_a+=("$a") costs_b+=("$b") ratios+=("$(echo "scale=3; $b / $a" | bc)")
  done
  echo "$workload, CPU µs per request: A $(median "${costs_a[@]}") (${costs_a[*]});  B $(median "${costs_b[@]}") (${costs_b[*]})"
  echo "$workload, B ÷ A per round: ${ratios[*]};  median $(median "${ratios[@]}")"
done
