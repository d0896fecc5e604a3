# A way back from a bad update, in the windowed client on the test run's virtual display: an
# update whose page never sends READY is rolled back, the previous bundle is shown and sends
# READY; the next start does not download the failed update again; a new one is downloaded.
# Screenshots land in $VELQUIN_SHOTS (default: the test's work directory, removed afterwards).
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
start_cdn
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
index="$support/static-sdk-assets/main/index.html"

# version NAME READY: the bundle's page logs "version NAME" and sends READY when READY is yes.
version() {
  local ready=""
  [[ $2 == yes ]] && ready="window.webkit.messageHandlers.AppBridge.postMessage({action: 'READY'});"
  bundle main "index.html=<!doctype html><html><body style=\"background:#fff\"><h1>Bundle $1</h1><script>console.log('version $1'); $ready</script></body></html>"
}

# Starts the window until FILE exists (or 60 s), then stops it; its screenshots go to DIR.
run_window() {
  local dir=$1 file=$2
  mkdir -p "$dir"
  VELQUIN_SCREENSHOT_DIR="$dir" "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$!
  wait_until test -s "$dir/$file"
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}

# 1. v1 installed and working.
version v1 yes
run_window "$work/v1" running.png
[[ -s $work/v1/running.png ]] || fail "v1 never ran: $(log_text | grep -E 'AppShell|SdkManager')"
requests >/dev/null

# 2. v2 never sends READY: after the (short) wait the client goes back to v1, which sends READY.
version v2 no
VELQUIN_SHELL_TIMEOUTS=20000,20000,2000 run_window "$work/rollback" running.png
text=$(log_text)
[[ -s $work/rollback/running.png && ! -e $work/rollback/error.png ]] ||
  fail "v1 not shown after the failed update: $(grep -E 'AppShell|SdkManager|SDK:' <<<"$text")"
cp "$work/rollback/running.png" "$shots/rolled-back.png"
expect() { grep -q -- "$1" <<<"$text" || fail "missing in the log: $1"; }
expect 'SDK: version v2'
expect 'SDK TIMED OUT'
expect 'SdkManager \[WRN\] Rolled back main to its previous bundle: the update ".*" failed its first run'
expect 'AppShell \[WRN\] Showing the previous bundle of main'
# v1's lines after the roll-back: it ran again.
sed -n '/Rolled back main/,$p' <<<"$text" | grep -q 'SDK: version v1' || fail "v1 did not run after the roll-back"
[[ $(cat "$index") == *'Bundle v1'* ]] || fail "v1 is not on disk: $(cat "$index")"
[[ -z $(ls -A "$support/static-sdk-assets" | grep -v '^main$') ]] || fail "left beside: $(ls -A "$support/static-sdk-assets")"

# 3. The next start asks for the ETag but does not download the failed update again.
requests >/dev/null
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "after the roll-back: $out"
[[ $(requests | grep ' /bundles/' | cut -d' ' -f1,2 | sort -u | paste -sd,) == "HEAD /bundles/main.zip" ]] ||
  fail "the failed update was fetched again: $(cat "$work/cdn.log")"
log_text | grep -q 'SdkManager \[INF\] Not downloading main ".*" again: it failed its first run' || fail "no line for the skipped update"
[[ $(cat "$index") == *'Bundle v1'* ]] || fail "v1 replaced"

# 4. A new ETag on the CDN is downloaded and installed.
version v3 yes
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' && $(cat "$index") == *'Bundle v3'* ]] || fail "v3 not installed: $out"
requests | grep -q '^GET /bundles/main.zip 200' || fail "v3 not downloaded"
echo "bundle roll-back: ok"
