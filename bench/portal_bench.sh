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
compare_starts "$rounds" "https://localhost:18448/index.html"
m_ours=$(median "${ours[@]}") m_floor=$(median "${floor[@]}")
echo "portal start-up to READY, ms:  client (cache, loopback server) $(summary "${ours[@]}");  bare window (nginx) $(summary "${floor[@]}");  ratio of medians $(echo "scale=2; $m_ours / $m_floor" | bc)"
echo "  client rounds: ${ours[*]}"
echo "  bare rounds:   ${floor[*]}"
echo "whole-tree PSS after the portal page, MiB:  client $(summary "${ours_pss[@]}");  bare window $(summary "${floor_pss[@]}")"
