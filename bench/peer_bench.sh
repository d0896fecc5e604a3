#!/usr/bin/env bash
# Our loopback server beside nginx, h2o and lighttpd on the shared peer-bench fixtures, interleaved
# round by round:
#   bench/peer_bench.sh [ROUNDS] [SECONDS]      (defaults 5 and 5; the kit's README explains the rest)
# Each round runs every peer, our server on its plain file route ("ours"), and, for the range and
# whole workloads, our decrypting endpoint on the AES-128-CTR copy ("ours-decrypt"); the order of
# the servers turns by one each round, so slow drift of the machine hits all of them alike.
# VELQUIN_SERVE_BEFORE=/path/to/velquin-serve adds an older build ("before") to every round, for an
# A/B run against an earlier commit. PK_PEERS, PK_CONNS_SMALL and PK_CONNS_WHOLE narrow the matrix.
# Prints one table; the per-run figures stay in /tmp/velquin-peer-bench/results.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
VELQUIN_PACKAGES+=(nginx-light wrk curl bc jq h2o lighttpd lighttpd-mod-openssl)
ensure_packages
rounds=${1:-5}
export PK_DUR=${2:-5}
export PK_CONNS_SMALL=${PK_CONNS_SMALL:-8 32}
export PK_CONNS_WHOLE=${PK_CONNS_WHOLE:-8 32}
peers=(${PK_PEERS:-nginx h2o lighttpd})
# VELQUIN_SERVE picks another build of the server.
serve=${VELQUIN_SERVE:-"$ROOT/build-bench/bench/velquin-serve"}
[[ -x "$serve" ]] || { echo "build first: scripts/bench" >&2; exit 1; }
before=${VELQUIN_SERVE_BEFORE:-}

kit=/tmp/velquin-peer-bench
[[ -d "$kit" ]] || cp -r "$ROOT/../shared/peer-bench" "$kit"
chmod -R u+w "$kit"
cd "$kit"
./gen-fixtures.sh >/dev/null
www="$kit/fixtures/www"
sed "s|^|/__custom$www|" fixtures/small-list.txt >fixtures/velquin-list.txt
# The kit checks bodies against www/<path>: let /__custom/... resolve there too.
ln -sfn / "$www/__custom"
support=$(mktemp -d)
trap 'rm -f "$www/__custom"; rm -rf "$support"' EXIT
args=(--port 18446 --cert fixtures/cert.pem --key fixtures/key.pem --support "$support"
      --download-root "$www/media" --stream-key 000102030405060708090a0b0c0d0e0f --stream-iv f0f1f2f3f4f5f6f7f8f9fafbff800000)
ours=(PK_PATH_ONE="/__custom$www/one-16k.js" PK_LIST_FILE="$kit/fixtures/velquin-list.txt")
# The kit checks every workload's path first, so the small ones point at our plain routes too.
decrypt=("${ours[@]}" PK_WORKLOADS="range1m whole" PK_PATH_BIG="/decrypt-audio?sid=bench&p=big.aes128ctr.bin")

servers=("${peers[@]}" ours ours-decrypt)
[[ -n "$before" ]] && servers+=(before)
results=()
run() {  # run NAME ROUND
  local name=$1 base=$(($2 - 1))
  local env=(PK_REPS=1 PK_REP_BASE=$base)
  case $name in
    ours) env+=("${ours[@]}" PK_PATH_BIG="/__custom$www/media/big.bin")
          set -- cmd ours 18446 -- "$serve" "${args[@]}" ;;
    ours-decrypt) env+=("${decrypt[@]}"); set -- cmd ours-decrypt 18446 -- "$serve" "${args[@]}" ;;
    before) env+=("${ours[@]}" PK_PATH_BIG="/__custom$www/media/big.bin")
            set -- cmd before 18446 -- "$before" "${args[@]}" ;;
    *) set -- "$name" ;;
  esac
  env "${env[@]}" ./run-peer.sh "$@" | tee run.log | grep -E '^# (started|stopped|check .*FAIL)'
  results+=($(sed -n 's/^# results: //p' run.log))
}
for round in $(seq "$rounds"); do
  echo "== round $round of $rounds ($(date -u +%T))"
  n=${#servers[@]}
  for ((i = 0; i < n; i++)); do run "${servers[$(((i + round - 1) % n))]}" "$round"; done
done
./summarize.sh "${results[@]}"
