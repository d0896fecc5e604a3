#!/usr/bin/env bash
# Opening the checkout in the payment view, beside loading the same page in the shell's own web view
# (the portal navigates there and comes back with the outcome), in the same start of the client.
# Each start opens the page twice each way, alternating, and starts with the other way every other
# start; every time runs from the moment the portal asks to the checkout's load event (both clocks
# are the page's wall clock). Meanwhile the client's process tree is sampled every 50 ms: how many
# web processes it started and how many ran at once.
#   bench/payment_bench.sh [STARTS]          (default 8; runs on a virtual display when there is none)
set -euo pipefail
source "$(dirname "$0")/startup_lib.sh"
startup_bench_init "$0" "$@"
starts=${1:-8}

# The checkout's CDN comes up on a port chosen now: the portal names it in its bundle.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cp -r "$ROOT/bench/payment_page/portal" "$work/portal"
printf 'window.BENCH = { cdn: "https://127.0.0.1:%s" };\n' "$port" >"$work/portal/bench-config.js"
cache_portal "$work/portal" paybench
# The client starts from its cache (its configuration endpoint is gone); the checkout is served by a
# CDN whose authority a development build accepts, as the demo's is.
"$build/tools/velquin-cdn" --root "$ROOT/bench/payment_page/cdn" --port "$port" --ca-out "$VELQUIN_EXTRA_CA_FILE" --cert-dir "$work/cdn-certs" \
  >"$work/checkout-cdn.log" &
for _ in $(seq 100); do [[ -s "$work/checkout-cdn.log" ]] && break; sleep 0.05; done

web_processes() {  # web_processes PID: the web processes below PID, one pid a line (one ps a sample)
  ps -eo pid=,ppid=,comm= | awk -v root="$1" '
    { parent[$1] = $2; name[$1] = $3 }
    END { for (p in name) if (name[p] == "WebKitWebProces") {
            for (up = parent[p]; up > 1 && up != root; up = parent[up]) {}
            if (up == root) print p } }'
}

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$line"; }  # field NAME: its number in the report line

logdir=""
payment_first=() payment_again=() shell_first=() shell_again=() started=() at_once=()
echo "renderer: GSK_RENDERER=$GSK_RENDERER; $starts starts of the client, each opening the checkout twice each way"
for run in $(seq "$starts"); do
  rm -f "$VELQUIN_READY_MARK"
  "$build/host/velquin" >/dev/null 2>&1 &
  pid=$!
  wait_mark "$VELQUIN_READY_MARK" "$pid" 60
  [[ -n "$logdir" ]] || logdir=$(dirname "$(dirname "$(find "$support" -name 'a1.bin' | head -n 1)")")
  seen=() most=0 line=""
  for tick in $(seq 1200); do  # a minute at most
    mapfile -t now < <(web_processes "$pid")
    ((${#now[@]} > most)) && most=${#now[@]}
    seen+=("${now[@]}")
    if ((tick % 10 == 0)); then
      line=$("$build/tools/velquin-logs" "$logdir" 2>/dev/null | grep -o 'bench order=.*' | sed -n "${run}p" || true)
      [[ -n "$line" ]] && break
    fi
    sleep 0.05
  done
  [[ -n "$line" ]] || line=$("$build/tools/velquin-logs" "$logdir" 2>/dev/null | grep -o 'bench order=.*' | sed -n "${run}p" || true)
  stop "$pid"
  [[ -n "$line" ]] || { echo "start $run: the portal reported nothing" >&2; exit 1; }
  distinct=$(printf '%s\n' "${seen[@]}" | sort -u | grep -c . || true)
  echo "  start $run: ${line#bench }; web processes: $distinct started, at most $most at once"
  payment_first+=("$(field 'payment first')") payment_again+=("$(field 'payment first=[0-9]* again')")
  shell_first+=("$(field 'shell first')") shell_again+=("$(field 'shell first=[0-9]* again')")
  started+=("$distinct") at_once+=("$most")
done

echo "checkout to its load event, ms:"
echo "  payment view, first open:  $(summary "${payment_first[@]}")"
echo "  payment view, again:       $(summary "${payment_again[@]}")"
echo "  shell's web view, first:   $(summary "${shell_first[@]}")"
echo "  shell's web view, again:   $(summary "${shell_again[@]}")"
echo "web processes per start: $(summary "${started[@]}") started; at most $(summary "${at_once[@]}") at once"
