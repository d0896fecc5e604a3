# The page's web process ends under the client (kill -9, as a crash or the kernel's memory killer
# would): the portal comes back once; a second end within a minute shows the error view.
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
start_cdn
bundle main 'index.html=<!doctype html><body style="background:#fff"><h1>Crash test</h1><script>
console.log("probe page up"); window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" });
</script></body>'
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

# The client's web processes, however deep the sandbox puts them.
web_processes() {
  ps -eo pid=,ppid=,comm= | awk -v root="$1" '
    { parent[$1] = $2; name[$1] = $3 }
    END { for (p in name) if (name[p] ~ /^WebKitWebProces/) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) print p } }'
}
# wait_count COUNT PATTERN: until the log shows the pattern COUNT times.
wait_count() { wait_until -m "never logged $1 times: $2" log_has "$1" "$2"; }

VELQUIN_SCREENSHOT_DIR="$work/crash" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_count 1 'SDK: probe page up'
[[ -n $(web_processes "$pid") ]] || fail "no web process found under the client"
kill -9 $(web_processes "$pid")
wait_count 1 'Web process ended (crashed): loading the page again'
wait_count 2 'SDK: probe page up'
sleep 1.5  # the running view's picture is taken after it is drawn
cp "$work/crash/running.png" "$shots/after-crash.png"
kill -9 $(web_processes "$pid")
wait_count 1 'Web process ended again within 60s (crashed): showing the error view'
wait_until -t 20 -m "no error view after the second end" test -s "$work/crash/error.png"
cp "$work/crash/error.png" "$shots/crashed-twice.png"
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
echo "page crash: ok (screenshots in $shots)"
