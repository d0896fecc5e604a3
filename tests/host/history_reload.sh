# A single-page portal moves to a route of its own with history.pushState and the page is
# reloaded there: the server has no file for the route, so the window shows the error view with
# "Try Again" and logs the failure (not the server's bare text), and "Try Again" brings the
# portal back. history-error.png and history-back.png show the window (kept in $VELQUIN_SHOTS).
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots" "$work/shot"
start_cdn
display_pid=""
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display

bundle main 'index.html=<!doctype html><body style="background:#fff"><h1>Course list</h1><script>
console.log("probe page at " + location.pathname);
window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" });
// Once: the portal opens a course as single-page portals do, and the user reloads there.
if (!localStorage.getItem("routed")) {
  localStorage.setItem("routed", "yes");
  history.pushState({}, "", "/sdk/main/course/42");
  setTimeout(() => location.reload(), 300);
}
</script></body>'
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

VELQUIN_SCREENSHOT_DIR="$work/shot" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_for "$work/shot/error.png"
wait_for "WebView error \\[main\\]: HTTP:404 (The server answered 404) url=https://localhost:[0-9]*/sdk/main/course/42"
cp "$work/shot/error.png" "$shots/history-error.png"
# "Try Again" has the keyboard: Return brings the portal back at its main file.
rm -f "$work/shot/running.png"
window=$(xdotool search --sync --onlyvisible --name '^Velquin$' | head -n 1)
xdotool windowfocus --sync "$window" key Return
wait_for "$work/shot/running.png"
cp "$work/shot/running.png" "$shots/history-back.png"
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
[[ $(log_text | grep -c 'SDK: probe page at /sdk/main/index.html') == 2 ]] ||
  fail "the portal did not come back: $(log_text | grep -E 'probe|ERR')"
echo "history reload: ok (screenshots in $shots)"
