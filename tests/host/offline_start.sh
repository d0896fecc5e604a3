# Starts with the configuration and the bundle cached, against a local CDN that answers, answers
# late, or takes connections and never answers (a captive portal, a dead Wi-Fi): a network that
# answers still shows a new configuration and bundle on the start that finds them; late answers
# are stored and serve the next start; a silent network costs the start only the network budget;
# without a cached configuration the shell's wait and its error view stay as they were.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
export VELQUIN_NETWORK_BUDGET=500
entry() {
  printf '{"id":"%s","local_path":"static-sdk-assets/%s","remote_cdn_url":"%s","remote_path":"/bundles/%s.zip"}' \
    "$1" "$1" "$cdn" "$1"
}
index="$support/static-sdk-assets/main/index.html"
# A page that reports READY, marked with its version.
page() { printf 'index.html=<script>window.webkit.messageHandlers.AppBridge.postMessage({action:"READY"})</script>%s' "$1"; }
version() { sed 's/.*<\/script>//' "$index" 2>/dev/null; }
# A bundle prepared for the next start is named in the store's trust state once it is whole.
staged() { grep -q '"stagedEtag"' "$support/.bundle-trust/main.json" 2>/dev/null; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The log's lines since the last mark_log.
mark_log() { logged=$(log_text | wc -l); }
new_log() { log_text | tail -n +$((logged + 1)); }

# 1. Fill the cache.
bundle main "$(page v1)"
config "[$(entry main)]"
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' && $(version) == v1 ]] || fail "first start: $out"

# 2. A network that answers: the new configuration and bundle on the start that finds them.
#    (A budget that a loaded test machine's TLS handshakes cannot overrun.)
bundle main "$(page v2)"
config "[$(entry main),$(entry second)]"
VELQUIN_NETWORK_BUDGET=10000 run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main","second"]}' ]] || fail "answering config: $out"
[[ $(version) == v2 ]] || fail "the new bundle was not used on the start that found it"
log_text | grep -q 'in the background' && fail "an answering network was left to the background"

# 3. Answers that come after the budget: this start runs from the cache; the new configuration
#    and bundle are stored while it runs and serve the next start, even offline.
bundle main "$(page v3)"
config "[$(entry main)]"
printf '%s delay 1500\n/bundles/main.zip delay 1500\n' "$doc_path" >"$work/rules"
mark_log
start_headless 3
wait_until -t 30 -p "$client" staged
exec 3>&-
wait "$client"
out=$(cat "$work/out")
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main","second"]}' ]] || fail "late config: $out"
[[ $(event bundles) == '{"statuses":{"main":"ready","second":"error"}}' ]] || fail "late bundles: $out"
[[ $(version) == v2 ]] || fail "the bundle changed under the running start"
staged || fail "the late bundle was not prepared: $(new_log | grep SdkManager)"
text=$(new_log)
grep -q 'App \[INF\] GlobalStateService: cached configuration used after 0.5 s' <<<"$text" ||
  fail "no line for the cached configuration: $(grep GlobalState <<<"$text")"
grep -q 'App \[INF\] GlobalStateService: a newer configuration was stored for the next start' <<<"$text" ||
  fail "the late configuration was not stored: $(grep GlobalState <<<"$text")"
grep -q 'SdkManager \[INF\] No ETag answer for main at once .*bundle check continues in the background' <<<"$text" ||
  fail "no line for the background check: $(grep SdkManager <<<"$text")"
: >"$work/rules"
port=${cdn##*:}
stop_cdn
run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "next start config: $out"
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "next start bundles: $out"
[[ $(version) == v3 ]] && ! staged || fail "the prepared bundle is not in use: $(version)"

# 4. The CDN's address taken by a listener that accepts connections and never says a word, and
#    eight endpoints as a release build has: the cached portal within the budget, not after the
#    endpoints' and the bundle check's time-outs (10 s and 30 s each).
python3 - "$port" <<'PY' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    held.append(server.accept()[0])
PY
silent_pid=$!
trap 'kill "$silent_pid" 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.3
eight=$(for _ in $(seq 8); do printf '%s,' "$cdn$doc_path"; done)
export VELQUIN_CONFIG_ENDPOINTS=${eight%,}
mark_log
started=$(now_ms)
run_client
elapsed=$(($(now_ms) - started))
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "silent config: $out"
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "silent bundles: $out"
text=$(new_log)
grep -q 'GlobalStateService: Failed from' <<<"$text" && fail "a start waited for an endpoint's time-out: $(grep -E 'Failed|ETag|_boot|cached|READY|background' <<<"$text")"
grep -q 'ETag check failed for main' <<<"$text" && fail "a start waited for the bundle check's time-out"
((elapsed < 9000)) || fail "the silent start took $elapsed ms"
echo "silent network, cached start: $elapsed ms (budget 500 ms)"
# The same in the window: the cached portal loads and reports READY.
if [[ -n ${DISPLAY:-} ]]; then
  mark_log
  started=$(now_ms)
  VELQUIN_READY_MARK="$work/ready" "$VELQUIN" >"$work/window.out" 2>&1 &
  window=$!
  for _ in $(seq 300); do [[ -e "$work/ready" ]] && break; sleep 0.05; done
  elapsed=$(($(now_ms) - started))
  kill -TERM "$window"
  wait "$window" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
  [[ -e "$work/ready" ]] || fail "the cached portal never reported READY: $(new_log | grep -E 'AppShell|App |SdkManager')"
  new_log | grep -q 'GlobalStateService: cached configuration used after 0.5 s' || fail "the window's start did not use the cache"
  # (The endpoints' own time-outs may come while a slow build starts its web view: they are logged
  # from the background then, after the cached configuration was used.)
  echo "silent network, cached start to READY in the window: $elapsed ms (budget 500 ms)"
fi

# 5. No cached configuration on the silent network: the service keeps loading (nothing to fall
#    back on), and the shell's own wait (shortened here) ends in its error view as before.
rm -rf "$support"
logged=0
"$VELQUIN" --headless <"$work/in" >"$work/out" &
client=$!
exec 3>"$work/in"
sleep 2
grep -q '"config"' "$work/out" && fail "the configuration service left loading without a cache: $(cat "$work/out")"
exec 3>&-
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
if [[ -n ${DISPLAY:-} ]]; then
  rm -rf "$support"
  logged=0
  mkdir -p "$work/nocache"
  VELQUIN_SHELL_TIMEOUTS=1500,20000,2000 VELQUIN_SCREENSHOT_DIR="$work/nocache" "$VELQUIN" >"$work/window.out" 2>&1 &
  window=$!
  for _ in $(seq 200); do [[ -s "$work/nocache/error.png" ]] && break; sleep 0.1; done
  kill -TERM "$window"
  wait "$window" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
  [[ -s "$work/nocache/error.png" ]] || fail "no error view without a cached configuration"
  text=$(new_log)
  grep -q 'AppShell \[ERR\] GlobalState failed or config is null' <<<"$text" || fail "no configuration failure line"
  grep -q 'cached configuration used' <<<"$text" && fail "a cache was used where there was none"
fi
echo "offline start: ok"
