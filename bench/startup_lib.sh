# Shared by the start-up benchmarks (shell_bench.sh, portal_bench.sh, offline_start_bench.sh):
# the release build, a virtual display, a bundle cached by one start of the client, clocks, whole
# process-tree memory and the summary of rounds. Sourced, not run.

# startup_bench_init SCRIPT ARGS...: re-runs the script on a virtual display when there is none;
# builds; makes the work directory and the client's environment (data below it).
startup_bench_init() {
  ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    source "$ROOT/scripts/lib.sh"
    ensure_packages
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$@"
  fi
  source "$ROOT/scripts/lib.sh"
  source "$ROOT/scripts/demo_cdn.sh"
  ensure_packages
  build="$ROOT/build-release"
  # Only what these benchmarks run.
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUIN_BUILD_TESTS=OFF -DVELQUIN_BUILD_BENCH=ON \
    -DVELQUIN_DEV_OVERRIDES=ON "$(dev_bundle_key_args)" >/dev/null
  cmake --build "$build" --parallel "${VELQUIN_JOBS:-$(nproc)}" --target velquin minimal_webview velquin-cdn velquin-logs >/dev/null
  export GTK_A11Y=none
  # One renderer for both windows. The client picks cairo itself where there is no GPU render node
  # (as here); the bare window would take GTK's GL renderer on the CPU.
  export GSK_RENDERER=${BENCH_RENDERER:-cairo}
  work=$(mktemp -d)
  export XDG_DATA_HOME="$work/data" HOME="$work/home"
  mkdir -p "$HOME"
  export VELQUIN_READY_MARK="$work/ready"
  support="$XDG_DATA_HOME/$(sed -n 's/.*appId = "\(.*\)";/\1/p' "$build/app/generated/velquin/build_config.hpp")"
  trap startup_bench_cleanup EXIT
}

startup_bench_cleanup() {
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_mark FILE PID [SECONDS]: waits until FILE appears while PID lives (default 30 s).
wait_mark() {
  local limit=$((${3:-30} * 100))
  for _ in $(seq "$limit"); do
    [[ -e "$1" ]] && return 0
    kill -0 "$2" 2>/dev/null || { echo "process $2 died" >&2; return 1; }
    sleep 0.01
  done
  echo "no mark within ${3:-30} s" >&2
  return 1
}

stop() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null || true; }

# measure_start MARK WITH_MEMORY COMMAND...: starts COMMAND, waits for MARK and stops it. Sets elapsed
# (ms from start to MARK) and, with WITH_MEMORY, pss_kib: the whole tree's PSS 5 s after the mark.
measure_start() {
  local mark=$1 memory=$2 start pid
  shift 2
  rm -f "$mark"
  start=$(now_ms)
  # WebKit's disk cache starts empty every time, in both windows (the client's own cache of the
  # configuration and bundles is elsewhere): a cache left by an earlier start is not part of the
  # comparison (one left behind made the bare window's later starts on the portal page take 6 to 30 s).
  XDG_CACHE_HOME=$(mktemp -d -p "$work" cache.XXXXXX) "$@" >/dev/null 2>&1 &
  pid=$!
  wait_mark "$mark" "$pid" 60
  elapsed=$(($(now_ms) - start))
  if ((memory)); then
    sleep 5
    pss_kib=$(tree_pss_kib "$pid")
    [[ -n "${BENCH_SHOW_TREE:-}" ]] && echo "  counted: $(tree_names "$pid")" >&2
  fi
  stop "$pid"
}

# descendants PID: the process and every process below it (the web processes, the sandbox's).
descendants() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do descendants "$child"; done
}

# tree_pss_kib PID: proportional set size of the whole process tree, in KiB (shared pages split
# between the processes that map them, so nothing counts twice).
tree_pss_kib() {
  local total=0 pid pss
  for pid in $(descendants "$1"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# tree_names PID: the processes counted, by name.
tree_names() {
  local pid names=()
  for pid in $(descendants "$1"); do names+=("$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"); done
  echo "${names[*]}"
}

# summary VALUES...: "median M (min A, max B, n N)".
summary() {
  printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %g (min %g, max %g, n %d)", m, v[1], v[NR], NR }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# cache_portal DIR NAME: puts the files of DIR (index.html at its top) as bundle NAME on a local
# CDN, starts the client once so that the configuration and the bundle are cached, and stops the
# CDN again. Sets cdn_port (the CDN's port, free again afterwards).
cache_portal() {
  local dir=$1 name=$2 cdn_root="$work/cdn"
  mkdir -p "$cdn_root/bundles" "$cdn_root/pub-json-data/__quorvale-global-docs"
  python3 - "$dir" "$cdn_root/bundles/$name.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for top, _, files in os.walk(sys.argv[1]):
        for f in sorted(files):
            path = os.path.join(top, f)
            z.write(path, os.path.relpath(path, sys.argv[1]))
PY
  start_velquin_cdn "$build/tools/velquin-cdn" "$cdn_root" "$work/ca.pem" "$work/cdn.log"
  local cdn_pid=$velquin_cdn_pid cdn=$velquin_cdn_url
  cdn_port=${cdn##*:}
  printf '{"all_flutter_sdks":[{"id":"%s","local_path":"static-sdk-assets/%s","remote_cdn_url":"%s","remote_path":"/bundles/%s.zip"}]}\n' \
    "$name" "$name" "$cdn" "$name" >"$cdn_root/pub-json-data/__quorvale-global-docs/global-app-config-doc"
  export VELQUIN_EXTRA_CA_FILE="$work/ca.pem"
  export VELQUIN_CONFIG_ENDPOINTS="$cdn/pub-json-data/__quorvale-global-docs/global-app-config-doc"
  rm -f "$VELQUIN_READY_MARK"
  "$build/host/velquin" >/dev/null 2>&1 &
  local pid=$!
  wait_mark "$VELQUIN_READY_MARK" "$pid" 60
  stop "$pid"
  kill "$cdn_pid"
  wait "$cdn_pid" 2>/dev/null || true
}

# serve_with_nginx DIR PORT: the same files over TLS 1.3 from one nginx worker, with the client's
# own certificate (the bare window trusts it for localhost as the client does).
serve_with_nginx() {
  local dir=$1 port=$2 conf="$work/nginx"
  mkdir -p "$conf/logs" "$conf/run"
  local user=""
  ((EUID == 0)) && user="user root;"
  cat >"$conf/nginx.conf" <<NGINX
$user
daemon off;
worker_processes 1;
pid $conf/run/nginx.pid;
error_log $conf/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    keepalive_timeout 65s;
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate $support/tls/localhost.crt;
        ssl_certificate_key $support/tls/localhost.key;
        ssl_protocols TLSv1.3;
        root $dir;
        location / { }
    }
}
NGINX
  nginx -p "$conf" -c "$conf/nginx.conf" -e "$conf/logs/error.log" &
  for _ in $(seq 100); do
    curl -sk -o /dev/null "https://127.0.0.1:$port/" && return 0
    sleep 0.05
  done
  echo "nginx did not start" >&2
  return 1
}

# compare_starts ROUNDS FLOOR_URL: the client (from its cache) and the bare window (FLOOR_URL), one
# warm-up start of each, then ROUNDS rounds in alternating order. Fills ours/floor (ms to READY)
# and ours_pss/floor_pss (whole-tree PSS, MiB).
compare_starts() {
  local rounds=$1 url=$2 round
  client() { measure_start "$VELQUIN_READY_MARK" "$1" "$build/host/velquin"; }
  bare() { measure_start "$work/floor" "$1" "$build/bench/minimal_webview" "$url" "$work/floor" "$support/tls/localhost.crt"; }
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
}
