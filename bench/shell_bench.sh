#!/usr/bin/env bash
# The windowed client's start-up, memory and bridge, each beside a bare GTK 4 + WebKitGTK window
# (bench/minimal_webview) in the same run, on equal terms:
#   - the same renderer in both windows (GSK_RENDERER, printed; BENCH_RENDERER changes it);
#   - the same stopping point: the page's READY through window.webkit.messageHandlers.AppBridge;
#   - one unmeasured warm-up start of each, then rounds in alternating order;
#   - memory as PSS of the whole process tree (smaps_rollup of the window's process and every
#     process below it, the sandboxed web process and the network process included), 5 s after
#     READY, every round;
#   - the client starts from its cache with the CDN gone; the bare window loads the same page
#     from a local HTTPS server (nginx, TLS 1.3, the client's own certificate).
# Then the round trip of a small bridge call from the page, and of a 1 MiB SAVE and READ.
#   bench/shell_bench.sh [ROUNDS]            (default 10; runs on a virtual display when there is
#                                            none; BENCH_SHOW_TREE=1 lists the processes counted)
set -euo pipefail
source "$(dirname "$0")/startup_lib.sh"
startup_bench_init "$0" "$@"
rounds=${1:-10}

cache_portal "$ROOT/bench/shell_page" bench
serve_with_nginx "$support/static-sdk-assets/bench" 18447
compare_starts "$rounds" "https://localhost:18447/index.html"

m_ours=$(median "${ours[@]}") m_floor=$(median "${floor[@]}")
echo "start-up to READY, ms:  client $(summary "${ours[@]}");  bare window $(summary "${floor[@]}");  ratio of medians $(echo "scale=2; $m_ours / $m_floor" | bc)"
echo "  client rounds: ${ours[*]}"
echo "  bare rounds:   ${floor[*]}"
mp_ours=$(median "${ours_pss[@]}") mp_floor=$(median "${floor_pss[@]}")
echo "idle whole-tree PSS, MiB:  client $(summary "${ours_pss[@]}");  bare window $(summary "${floor_pss[@]}");  difference of medians $((${mp_ours%.*} - ${mp_floor%.*})) MiB"

# Bridge round trips, measured by the page itself 15 s after its READY.
rm -f "$VELQUIN_READY_MARK"
"$build/host/velquin" >/dev/null 2>&1 &
pid=$!
wait_mark "$VELQUIN_READY_MARK" "$pid"
logdir=$(dirname "$(dirname "$(find "$support" -name 'a1.bin' | head -n 1)")")
line=""
for _ in $(seq 60); do
  line=$("$build/tools/velquin-logs" "$logdir" 2>/dev/null | grep -o 'bench rtt .*' | tail -n 1 || true)
  [[ -n "$line" ]] && break
  sleep 1
done
stop "$pid"
echo "bridge round trip, ms (small: mean of 1,000 calls; 1 MiB SAVE and READ: medians of 20): ${line#bench rtt }"
