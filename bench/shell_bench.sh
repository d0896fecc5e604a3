#!/usr/bin/env bash
# The windowed client's start-up, memory and bridge, each beside a reference in the same run:
#   - start-up to the page's READY with the configuration and the bundle cached and the CDN gone,
#     against a bare GTK 4 + WebKitGTK window loading the same page from a local HTTPS server
#     (openssl s_server with the same certificate), interleaved rounds, medians;
#   - resident memory of the client process and of its web processes once idle;
#   - the round trip of a small bridge call from the page, and of a 1 MiB SAVE and READ.
#   bench/shell_bench.sh [ROUNDS]            (default 5; runs on a virtual display when there is none;
#                                            SHELL_BENCH_TRACE=1 also prints the last start's log)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  source "$ROOT/scripts/lib.sh"
  ensure_packages
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
source "$ROOT/scripts/lib.sh"
source "$ROOT/scripts/demo_cdn.sh"
ensure_packages
rounds=${1:-5}
build="$ROOT/build-release"
configure_and_build "$build" Release -DVELQUIN_BUILD_TESTS=OFF -DVELQUIN_BUILD_BENCH=ON -DVELQUIN_DEV_OVERRIDES=ON >/dev/null
export GTK_A11Y=none
work=$(mktemp -d)
export XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
cleanup() { kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# The page on a local CDN, fetched once so that it is cached.
cdn_root="$work/cdn"
mkdir -p "$cdn_root/bundles" "$cdn_root/pub-json-data/__quorvale-global-docs"
(cd "$ROOT/bench/shell_page" && python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], "w"); z.write("index.html"); z.close()' "$cdn_root/bundles/bench.zip")
start_velquin_cdn "$build/tools/velquin-cdn" "$cdn_root" "$work/ca.pem" "$work/cdn.log"
cdn_pid=$velquin_cdn_pid cdn=$velquin_cdn_url
printf '{"all_flutter_sdks":[{"id":"bench","local_path":"static-sdk-assets/bench","remote_cdn_url":"%s","remote_path":"/bundles/bench.zip"}]}\n' \
  "$cdn" >"$cdn_root/pub-json-data/__quorvale-global-docs/global-app-config-doc"
export VELQUIN_EXTRA_CA_FILE="$work/ca.pem" VELQUIN_CONFIG_ENDPOINTS="$cdn/pub-json-data/__quorvale-global-docs/global-app-config-doc"
export VELQUIN_READY_MARK="$work/ready"
support="$XDG_DATA_HOME/$(sed -n 's/.*appId = "\(.*\)";/\1/p' "$build/app/generated/velquin/build_config.hpp")"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_mark FILE PID: milliseconds until FILE appears (the process must stay alive).
wait_mark() {
  for _ in $(seq 3000); do
    [[ -e "$1" ]] && return 0
    kill -0 "$2" 2>/dev/null || { echo "process $2 died" >&2; return 1; }
    sleep 0.01
  done
  echo "no mark within 30 s" >&2
  return 1
}
stop() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null || true; }

"$build/host/velquin" >/dev/null 2>&1 &
pid=$!
wait_mark "$VELQUIN_READY_MARK" "$pid"
stop "$pid"
kill "$cdn_pid"
wait "$cdn_pid" 2>/dev/null || true

# The same page for the bare window, with the client's own certificate.
(cd "$support/static-sdk-assets/bench" && exec openssl s_server -quiet -WWW -accept 18447 \
  -cert "$support/tls/localhost.crt" -key "$support/tls/localhost.key") >/dev/null 2>&1 &
sleep 0.5

# measure MARK WITH_MEMORY COMMAND...: runs COMMAND until MARK appears and stops it; sets elapsed
# (ms) and, when asked, the resident KiB of the process (kib) and of its children (children_kib),
# five seconds later.
measure() {
  local mark=$1 memory=$2 start pid
  shift 2
  rm -f "$mark"
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  wait_mark "$mark" "$pid"
  elapsed=$(($(now_ms) - start))
  if ((memory)); then
    sleep 5
    kib=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    children_kib=$(ps -o rss= --ppid "$pid" | awk '{s += $1} END {print s + 0}')
  fi
  stop "$pid"
}

ours=() floor=()
for round in $(seq "$rounds"); do
  first=$((round == 1))
  measure "$VELQUIN_READY_MARK" "$first" "$build/host/velquin"
  ours+=("$elapsed")
  if ((first)); then host_kib=$kib host_children_kib=$children_kib; fi
  measure "$work/floor" "$first" "$build/bench/minimal_webview" "https://localhost:18447/index.html" "$work/floor" \
    "$support/tls/localhost.crt"
  floor+=("$elapsed")
  if ((first)); then floor_host_kib=$kib floor_children_kib=$children_kib; fi
done

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
m_ours=$(median "${ours[@]}")
m_floor=$(median "${floor[@]}")
echo "start-up to READY, cached, CDN offline: client ${m_ours} ms (${ours[*]}), bare web view ${m_floor} ms (${floor[*]}), ratio $(echo "scale=2; $m_ours / $m_floor" | bc)"
echo "idle memory: client process $((host_kib / 1024)) MiB, its web processes $((host_children_kib / 1024)) MiB;" \
  "bare web view $((floor_host_kib / 1024)) MiB and $((floor_children_kib / 1024)) MiB"

# Bridge round trips, measured by the page itself 6 s after its READY.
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
if [[ -n "${SHELL_BENCH_TRACE:-}" ]]; then
  "$build/tools/velquin-logs" "$logdir" | awk '/Initializing\.\.\./ {buf = ""} {buf = buf $0 "\n"} END {printf "%s", buf}' | head -40
fi
