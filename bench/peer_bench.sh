#!/usr/bin/env bash
# Our loopback server beside nginx on the shared peer-bench fixtures, interleaved round by round:
#   bench/peer_bench.sh [ROUNDS] [SECONDS]      (defaults 5 and 5; the kit's README explains the rest)
# Each round runs nginx, our server on its plain file route ("ours"), and, for the range and whole
# workloads, our decrypting endpoint on the AES-128-CTR copy ("ours-decrypt"). Prints one table.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
VELQUIN_PACKAGES+=(nginx-light wrk curl bc)
ensure_packages
rounds=${1:-5}
export PK_DUR=${2:-5}
# VELQUIN_SERVE picks another build of the server (an A/B run against an older commit).
serve=${VELQUIN_SERVE:-"$ROOT/build-bench/bench/velquin-serve"}
[[ -x "$serve" ]] || { echo "build first: scripts/bench" >&2; exit 1; }

kit=/tmp/velquin-peer-bench
[[ -d "$kit" ]] || cp -r "$ROOT/../shared/peer-bench" "$kit"
chmod -R u+w "$kit"
cd "$kit"
./gen-fixtures.sh >/dev/null
www="$kit/fixtures/www"
sed "s|^|/__custom$www|" fixtures/small-list.txt >fixtures/velquin-list.txt
# The kit checks bodies against www/<path>: let /__custom/... resolve there too.
ln -sfn / "$www/__custom"
trap 'rm -f "$www/__custom"' EXIT
support=$(mktemp -d)
cmd=("$serve" --port 18446 --cert fixtures/cert.pem --key fixtures/key.pem --support "$support"
     --download-root "$www/media" --stream-key 000102030405060708090a0b0c0d0e0f --stream-iv f0f1f2f3f4f5f6f7f8f9fafbff800000)
results=()
for round in $(seq "$rounds"); do
  base=$((round - 1))
  PK_REPS=1 PK_REP_BASE=$base ./run-peer.sh nginx | tee run.log | grep -E '^# (started|stopped|check .*FAIL)'
  results+=($(sed -n 's/^# results: //p' run.log))
  PK_REPS=1 PK_REP_BASE=$base PK_PATH_ONE="/__custom$www/one-16k.js" PK_LIST_FILE="$kit/fixtures/velquin-list.txt" \
    PK_PATH_BIG="/__custom$www/media/big.bin" ./run-peer.sh cmd ours 18446 -- "${cmd[@]}" |
    tee run.log | grep -E '^# (started|stopped|check .*FAIL)'
  results+=($(sed -n 's/^# results: //p' run.log))
  # The kit checks every workload's path first, so the small ones point at our routes too.
  PK_REPS=1 PK_REP_BASE=$base PK_WORKLOADS="range1m whole" PK_PATH_BIG="/decrypt-audio?sid=bench&p=big.aes128ctr.bin" \
    PK_PATH_ONE="/__custom$www/one-16k.js" PK_LIST_FILE="$kit/fixtures/velquin-list.txt" ./run-peer.sh cmd ours-decrypt 18446 -- "${cmd[@]}" | tee run.log | grep -E '^# (started|stopped|check .*FAIL)'
  results+=($(sed -n 's/^# results: //p' run.log))
done
rm -rf "$support"
./summarize.sh "${results[@]}"
