# A local CDN for the whole-program tests: velquin-cdn on loopback, its configuration document,
# bundles made with python's zipfile (which writes any entry name), and the client pointed at it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/demo_cdn.sh"
: "${VELQUIN_CDN:?}"

cdn_root="$work/cdn"
doc_path="/pub-json-data/__quorvale-global-docs/global-app-config-doc"
mkdir -p "$cdn_root/pub-json-data/__quorvale-global-docs" "$cdn_root/bundles"
touch "$work/rules"

start_cdn() {
  start_velquin_cdn "$VELQUIN_CDN" "$cdn_root" "$work/ca.pem" "$work/cdn.log" "$work/rules"
  cdn_pid=$velquin_cdn_pid cdn=$velquin_cdn_url
  export VELQUIN_EXTRA_CA_FILE="$work/ca.pem" VELQUIN_CONFIG_ENDPOINTS="$cdn$doc_path"
}
stop_cdn() { kill "$cdn_pid" 2>/dev/null || true; wait "$cdn_pid" 2>/dev/null || true; }
trap 'stop_cdn; rm -rf "$work"' EXIT

# The CDN's request lines since the last call: "METHOD target status inm=...".
# (The position is kept in a file: callers run this in command substitutions.)
requests() {
  local seen now
  seen=$(cat "$work/cdn.seen" 2>/dev/null || echo 1)
  now=$(wc -l <"$work/cdn.log")
  echo "$now" >"$work/cdn.seen"
  tail -n +$((seen + 1)) "$work/cdn.log" | head -n $((now - seen))
}

# bundle NAME ENTRY=TEXT...: a zip archive in the CDN's bundles directory.
bundle() {
  local name=$1
  shift
  python3 - "$cdn_root/bundles/$name.zip" "$@" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for item in sys.argv[2:]:
        name, _, text = item.partition("=")
        z.writestr(name, text)
PY
}

# config '[entries]': the configuration document the CDN serves.
config() {
  printf '{"id":"doc-1","base_api_urls":[],"all_flutter_sdks":%s}\n' "$1" >"$cdn_root$doc_path"
}

# probe_portal: the main bundle is a page that logs "probe page ran" and says READY, and the
# configuration names it.
probe_portal() {
  bundle main 'index.html=<!doctype html><body><h1>Portal</h1><script>
console.log("probe page ran");
window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" });
</script></body>'
  config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
}

# One start of the client that ends once it has reported the bundles; its lines in $out.
run_client() { out=$("$VELQUIN" --headless </dev/null); }
event() { jq -c "select(.event == \"$1\") | del(.event)" <<<"$out"; }
log_text() { "$VELQUIN_LOGS" "$logdir" 2>/dev/null; }

# log_has [COUNT] PATTERN: the client's log shows PATTERN (COUNT times at least), for wait_until.
log_has() {
  local count=1
  (($# == 2)) && { count=$1; shift; }
  (($(log_text | grep -c -- "$1") >= count))
}

# wait_for PATTERN-or-/file: until the client's log shows the pattern, or the file is there (a
# minute at most); fails at once when the client ($pid) has ended. The failure shows the log's
# last lines matching $wait_context (a grep pattern).
wait_context='probe|ERR'
wait_for() {
  for _ in $(seq 120); do
    if [[ $1 == /* ]]; then [[ -s $1 ]] && return 0; else log_text | grep -q -- "$1" && return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
    sleep 0.5
  done
  fail "never seen: $1; $(log_text | grep -E "$wait_context" | tail -5)"
}

# run_window_until PATTERN [VAR=VALUE...]: the windowed client ($pid, in that environment), from
# its start until wait_for sees PATTERN, then quit as the desktop would; fails when it dies, never
# shows it, or exits badly.
run_window_until() {
  env "${@:2}" "$VELQUIN" >"$work/window.out" 2>&1 &
  pid=$!
  wait_for "$1"
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}
