#!/usr/bin/env bash
# Start-up of a portal-sized page: a generated bundle of about 300 files (about 5 MB of JavaScript,
# style sheets, fonts and images, bench/portal_page.py) that the page loads in full before it
# reports READY. The client starts from its cache (configuration and bundle cached, the CDN gone,
# the files from its loopback server); beside it in the same run a bare GTK 4 + WebKitGTK window
# loads the same files from nginx (one worker, TLS 1.3). Same renderer and stopping point (READY)
# in both, one warm-up start of each, rounds in alternating order; whole-tree PSS 5 s after READY.
#   bench/portal_bench.sh [ROUNDS]            (default 10)
set -euo pipefail
source "$(dirname "$0")/startup_lib.sh"
startup_bench_init "$0" "$@"
rounds=${1:-10}

python3 "$ROOT/bench/portal_page.py" "$work/portal" | sed 's/^/bundle: /'
cache_portal "$work/portal" portal
serve_with_nginx "$support/static-sdk-assets/portal" 18448
floor_url="https://localhost:18448/index.html"

client() { measure_start "$VELQUIN_READY_MARK" "$1" "$build/host/velquin"; }
bare() { measure_start "$work/floor" "$1" "$build/bench/minimal_webview" "$floor_url" "$work/floor" "$support/tls/localhost.crt"; }

echo "renderer: GSK_RENDERER=$GSK_RENDERER in both windows; $rounds rounds, alternating order, after one warm-up start of each"
client 0
bare 0
ours=() floor=() ours_pss=() floor_pss=()
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    client 1; ours+=("$elapsed"); ours_pss+=("$((pss_kib / 1024))")
    bare 1; floor+=("$elapsed"); floor_pss+=("$((pss_kib / 1024))")
  else
    bare 1; floor+=("$elapsed"); floor_pss+=("$((pss_kib / 1024))")
    client 1; ours+=("$elapsed"); ours_pss+=("$((pss_kib / 1024))")
  fi
done
m_ours=$(median "${ours[@]}") m_floor=$(median "${floor[@]}")
echo "portal start-up to READY, ms:  client (cache, loopback server) $(summary "${ours[@]}");  bare window (nginx) $(summary "${floor[@]}");  ratio of medians $(echo "scale=2; $m_ours / $m_floor" | bc)"
echo "  client rounds: ${ours[*]}"
echo "  bare rounds:   ${floor[*]}"
echo "whole-tree PSS after the portal page, MiB:  client $(summary "${ours_pss[@]}");  bare window $(summary "${floor_pss[@]}")"
