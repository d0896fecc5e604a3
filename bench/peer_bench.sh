#!/usr/bin/env bash
# Our loopback server beside nginx, h2o and lighttpd on the shared peer-bench fixtures, interleaved
# round by round:
#   bench/peer_bench.sh [ROUNDS] [SECONDS]      (defaults 5 and 5; the kit's README explains the rest)
# Each round runs every peer, our server on its plain file route ("ours"), and, for the range and
# whole workloads, our decrypting endpoint on the AES-128-CTR copy ("ours-decrypt"); the order of
# the servers turns by one each round, so slow drift of the machine hits all of them alike.
# VELQUIN_SERVE_BEFORE=/path/to/velquin-serve adds an older build ("before") to every round, for an
# A/B run against an earlier commit. PK_PEERS, PK_CONNS_SMALL and PK_CONNS_WHOLE narrow the matrix.
# VELQUIN_BENCH_UNTIL=<epoch seconds> ends the run before a round that would not finish in time
# (judged by the longest round so far), so a run planned for a quiet window stays inside it.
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
# Made and checked once (half a minute); a run in a short quiet window reuses them.
[[ -s fixtures/manifest.txt ]] || ./gen-fixtures.sh >/dev/null
www="$kit/fixtures/www"
sed "s|^|/__custom$www|" fixtures/small-list.txt >fixtures/velquin-list.txt
# The kit checks bodies against www/<path>: let /__custom/... resolve there too.
ln -sfn / "$www/__custom"
support=$(mktemp -d)
trap 'rm -f "$www/__custom"; rm -rf "$support"' EXIT
args=(--cert fixtures/cert.pem --key fixtures/key.pem --support "$support"
      --download-root "$www/media" --stream-key 000102030405060708090a0b0c0d0e0f --stream-iv f0f1f2f3f4f5f6f7f8f9fafbff800000)
ours=(PK_PATH_ONE="/__custom$www/one-16k.js" PK_LIST_FILE="$kit/fixtures/velquin-list.txt")
# The kit checks every workload's path first, so the small ones point at our plain routes too.
decrypt=("${ours[@]}" PK_WORKLOADS="range1m whole" PK_PATH_BIG="/decrypt-audio?sid=bench&p=big.aes128ctr.bin")

servers=("${peers[@]}" ours ours-decrypt)
[[ -n "$before" ]] && servers+=(before)
results=()
run() {  # run NAME ROUND
  local name=$1 round=$2 base=$(($2 - 1))
  local env=(PK_REPS=1 PK_REP_BASE=$base)
  case $name in
    # A port each: the connections a server has closed hold its port for a minute.
    ours) env+=("${ours[@]}" PK_PATH_BIG="/__custom$www/media/big.bin")
          set -- cmd ours 18446 -- "$serve" --port 18446 "${args[@]}" ;;
    ours-decrypt) env+=("${decrypt[@]}"); set -- cmd ours-decrypt 18447 -- "$serve" --port 18447 "${args[@]}" ;;
    before) env+=("${ours[@]}" PK_PATH_BIG="/__custom$www/media/big.bin")
            set -- cmd before 18448 -- "$before" --port 18448 "${args[@]}" ;;
    *) set -- "$name" ;;
  esac
  env "${env[@]}" ./run-peer.sh "$@" >run.log 2>&1 || echo "# FAILED: $name in round $round"
  grep -E "^# (started|stopped|check .*FAIL)|did not answer|in use" run.log || true
  results+=($(sed -n 's/^# results: //p' run.log))
}
longest=0
for round in $(seq "$rounds"); do
  started=$(date +%s)
  if [[ -n "${VELQUIN_BENCH_UNTIL:-}" ]] && ((started + longest > VELQUIN_BENCH_UNTIL)); then
    echo "== stopped before round $round: it would end after the deadline"
    break
  fi
  echo "== round $round of $rounds ($(date -u +%T))"
  n=${#servers[@]}
  for ((i = 0; i < n; i++)); do run "${servers[$(((i + round - 1) % n))]}" "$round"; done
  took=$(($(date +%s) - started))
  ((took > longest)) && longest=$took
  echo "== round $round took ${took}s"
done
./summarize.sh "${results[@]}"
# Ours beside the others, per workload and connection count: medians of req/s (MB/s for the whole
# file, where few answers complete), the best peer's, and the ratios; per-round ratios to nginx
# show how much of a difference the machine's drift can account for.
echo
awk -F'\t' -v peers="${peers[*]}" '
  FNR == 1 { next }
  { k = $2 "|" $3; v = ($2 == "whole") ? $6 : $5; key = $1 "|" k
    if (!(k in seen)) { seen[k] = 1; order[++nk] = k }
    n[key]++; val[key, n[key]] = v; round[$1, k, $4] = v; rounds[$4] = 1 }
  function med(key,   m, i, j, t, a) {
    m = n[key]; if (!m) return 0
    for (i = 1; i <= m; i++) a[i] = val[key, i]
    for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
  END {
    np = split(peers, p, " ")
    print "| workload | conns | ours | before | best peer | ours / best | ours / nginx | ours / before | decrypt / ours | ours / nginx per round |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (o = 1; o <= nk; o++) {
      k = order[o]; split(k, f, "|"); best = 0; bestName = "-"
      for (i = 1; i <= np; i++) { m = med(p[i] "|" k); if (m > best) { best = m; bestName = p[i] } }
      ours = med("ours|" k); before = med("before|" k); dec = med("ours-decrypt|" k); ng = med("nginx|" k)
      per = ""
      for (r in rounds) if (round["ours", k, r] != "" && round["nginx", k, r] > 0) per = per sprintf(" %.2f", round["ours", k, r] / round["nginx", k, r])
      printf "| %s | %s | %.1f | %s | %s %.1f | %s | %s | %s | %s |%s |\n", f[1], f[2], ours, (before ? sprintf("%.1f", before) : "-"),
        bestName, best, ratio(ours, best), ratio(ours, ng), ratio(ours, before), (dec ? ratio(dec, ours) : "-"), per }
  }' "${results[@]}"
