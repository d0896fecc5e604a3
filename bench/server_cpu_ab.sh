#!/usr/bin/env bash
# Server CPU per request of two servers measured at the same moment, for changes too small for
# bench/peer_bench.sh to see through the machine's drift:
#   bench/server_cpu_ab.sh [ROUNDS] A B     (ROUNDS defaults to 5)
# A and B are each the client (its `velquin` binary, run as `velquin --headless`: the product as
# users run it, with its whole library beside the server), a velquin-serve binary (the server alone
# on its own loop) or a peer of the shared kit (nginx, h2o, lighttpd). Both
# run pinned to CPU 0 at once, each loaded by its own wrk (one thread, $CONNECTIONS connections,
# default 8) on CPU 1 for $SECONDS_PER_ROUND s (default 3) per round, after a warm-up round of
# $WARMUP s (default 2; 0 for none) that is not counted: whatever the host does to the machine's
# speed in a round, it does to both. What is counted: a server's CPU time (utime + stime of its
# process and every descendant, threads included, from /proc/PID/stat) over the responses its wrk
# received in that round (wrk's request count; rounds with socket errors or non-2xx answers are
# reported). Each round's connections are new, so their handshakes are in the figures. Its
# throughput is not compared, since the two share the core unevenly. Also printed per round: how
# busy CPU 0 (the servers) and CPU 1 (the wrks) were; a server core well below 100 % means the
# servers waited for their clients, which adds the loop's fixed cost per wake-up to both sides
# and pulls B ÷ A towards 1. Workloads ($WORKLOADS): one 16 KiB file (small16k), 200 small files in
# rotation (rotate200), and a 1 MiB range of a large file (range1m). Prints each round's cost and
# B ÷ A per round with the median; two copies of one build give 0.98-1.02.
# PERF_OUT=DIR also records each server's profile (perf, cpu-clock, from CPU 2) over the counted
# rounds of each workload and writes the top of it to DIR/WORKLOAD-a.txt and -b.txt.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
VELQUIN_PACKAGES+=(nginx-light wrk curl h2o lighttpd lighttpd-mod-openssl linux-perf)
ensure_packages
rounds=5
connections=${CONNECTIONS:-8}
seconds=${SECONDS_PER_ROUND:-3}
warmup=${WARMUP:-2}
workloads=${WORKLOADS:-small16k rotate200}
[[ $# -eq 3 ]] && { rounds=$1; shift; }
(($# == 2)) || { sed -n '2,20p' "$0" >&2; exit 2; }

kit=/tmp/velquin-peer-bench
if [[ ! -d "$kit" ]]; then
  for source in "${PEER_KIT:-}" "$ROOT/../shared/peer-bench" "$ROOT/../../shared/peer-bench"; do
    [[ -n $source && -d $source ]] && { cp -r "$source" "$kit"; break; }
  done
fi
[[ -d "$kit" ]] || { echo "the peer kit was not found: set PEER_KIT" >&2; exit 2; }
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
    */velquin)
       # The client keeps its own port and certificate; its standard input stays open (a FIFO held
       # by this script) so that the headless mode runs until the bench ends.
       prefix="/__custom$www"
       mkdir -p "$support/$side/data" "$support/$side/run" && chmod 700 "$support/$side/run"
       mkfifo "$support/$side/in"
       XDG_DATA_HOME="$support/$side/data" XDG_RUNTIME_DIR="$support/$side/run" \
         taskset -c 0 "$server" --headless <"$support/$side/in" >"$support/$side/out" 2>/dev/null &
       pid=$!
       exec {hold}>"$support/$side/in"
       for _ in $(seq 150); do grep -q '"started"' "$support/$side/out" 2>/dev/null && break; sleep 0.1; done
       port=$(sed -n 's/.*"localServerUrl":"https:\/\/localhost:\([0-9]*\)".*/\1/p' "$support/$side/out" | head -n 1)
       [[ -n $port ]] || { echo "$server --headless did not start its server" >&2; exit 1; } ;;
    *) [[ $side == a ]] && port=18470 || port=18471
       prefix="/__custom$www"
       taskset -c 0 "$server" --port "$port" --cert fixtures/cert.pem --key fixtures/key.pem \
         --support "$support/$side" >/dev/null 2>&1 & ;;
  esac
  [[ $server == */velquin ]] || pid=$!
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
# busy and total ticks of one CPU, from /proc/stat
cpu_ticks() { awk -v cpu="cpu$1" '$1 == cpu {print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat; }
declare -A before
cost() {  # cost SIDE: CPU microseconds per request over the round
  local pid_var=pid_$1 requests
  requests=$(sed -n 's/.*PKRESULT requests=\([0-9]*\).*/\1/p' "$support/wrk-$1.out")
  echo "scale=2; ($(ticks "${!pid_var}") - ${before[$1]}) * 1000000 / $hz / $requests" | bc
}
errors() {  # errors SIDE: wrk's socket errors and non-2xx answers in the round
  awk '/^PKRESULT/ {for (i = 2; i <= NF; i++) {split($i, kv, "="); if (kv[1] ~ /^err_/) n += kv[2]}} END {print n + 0}' \
    "$support/wrk-$1.out"
}
load() {  # load WORKLOAD DURATION: both wrks at once
  local side port_var prefix_var list range path loads=()
  for side in a b; do
    port_var=port_$side prefix_var=prefix_$side
    list="" range="" path=/one-16k.js
    [[ $1 == rotate200 ]] && list="$support/list-$side.txt"
    [[ $1 == range1m ]] && range=134217728-135266303 path=/media/big.bin
    PK_LIST=$list PK_RANGE=$range taskset -c 1 wrk -t1 -c"$connections" -d"$2"s -s "$kit/wrk-bench.lua" \
      "https://127.0.0.1:${!port_var}${!prefix_var}$path" >"$support/wrk-$side.out" &
    loads+=($!)
  done
  wait "${loads[@]}"
}
echo "CPU (utime + stime of each server's process tree) per response received by its wrk; $rounds rounds of ${seconds} s after a ${warmup} s warm-up, $connections connections per server"
for workload in $workloads; do
  costs_a=() costs_b=() ratios=() busy=()
  ((warmup > 0)) && load "$workload" "$warmup"
  profilers=()
  if [[ -n ${PERF_OUT:-} ]]; then
    mkdir -p "$PERF_OUT"
    for side in a b; do
      pid_var=pid_$side
      taskset -c 2 perf record -q -e cpu-clock -F 4999 -o "$PERF_OUT/$workload-$side.data" \
        -p "$(descendants "${!pid_var}" | paste -sd,)" 2>/dev/null &
      profilers+=($!)
    done
    sleep 0.5
  fi
  for _ in $(seq "$rounds"); do
    before=([a]=$(ticks "$pid_a") [b]=$(ticks "$pid_b"))
    read -r busy0 total0 < <(cpu_ticks 0)
    read -r busy1 total1 < <(cpu_ticks 1)
    load "$workload" "$seconds"
    read -r busy0_end total0_end < <(cpu_ticks 0)
    read -r busy1_end total1_end < <(cpu_ticks 1)
    a=$(cost a) b=$(cost b)
    costs_a+=("$a") costs_b+=("$b") ratios+=("$(echo "scale=3; $b / $a" | bc)")
    busy+=("$(((busy0_end - busy0) * 100 / (total0_end - total0)))/$(((busy1_end - busy1) * 100 / (total1_end - total1)))")
    for side in a b; do
      e=$(errors $side)
      ((e == 0)) || echo "$workload: $e errors or non-2xx answers on side ${side^^} in a round" >&2
    done
  done
  if ((${#profilers[@]})); then
    kill -INT "${profilers[@]}"
    wait "${profilers[@]}" 2>/dev/null || true
    for side in a b; do
      perf report -q -i "$PERF_OUT/$workload-$side.data" --no-children --sort dso,sym --percent-limit 0.7 \
        2>/dev/null | sed 's/ *$//' >"$PERF_OUT/$workload-$side.txt"
    done
  fi
  echo "$workload, CPU µs per request: A $(median "${costs_a[@]}") (${costs_a[*]});  B $(median "${costs_b[@]}") (${costs_b[*]})"
  echo "$workload, B ÷ A per round: ${ratios[*]};  median $(median "${ratios[@]}")"
  echo "$workload, busy % of CPU 0 (servers) / CPU 1 (wrks) per round: ${busy[*]}"
done
