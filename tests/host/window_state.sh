# The window comes back as it was left: its size, whether it was maximised and the page's zoom,
# from the state file under XDG_STATE_HOME, written when the client quits; a remembered size
# larger than the screen is reduced to fit it.
source "$(dirname "$0")/cdn_lib.sh"
own_display 1280x1024x24  # other tests' windows, also named "Velquin", are not on it
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
state="$XDG_STATE_HOME/$VELQUIN_APP_ID/window-state.json"
start_cdn
bundle main 'index.html=<!doctype html><body><h1>Window</h1><script>
addEventListener("load", () => {
  console.log("probe zoom width " + window.innerWidth);
  window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" });
});
</script></body>'
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

# run N: a start until the page has run N times in all; prints the window's size, then quits.
run() {
  "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$! window=
  wait_until log_has "$1" 'SDK: probe zoom width'
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Velquin$' | head -n 1)
  [[ -n $window ]] || fail "no window of the client"
  xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}

run 1 >/dev/null
[[ -s $state ]] || fail "no state file after quitting"
jq -e '.width > 0 and .height > 0 and .zoom == 1' "$state" >/dev/null || fail "unexpected state: $(cat "$state")"

# A smaller window, not maximised, at 125 %: the next start has that size and zoom.
echo '{"width":900,"height":600,"maximized":false,"zoom":1.25}' >"$state"
size=$(run 2)
[[ $size == 900x600 ]] || fail "the remembered size was not used: $size"
# At 125 % the page is 900 / 1.25 = 720 CSS pixels wide, less what the window draws around it.
width=$(log_text | sed -n 's/.*SDK: probe zoom width //p' | sed -n 2p)
((width > 600 && width <= 720)) || fail "the remembered zoom was not used: $(log_text | grep 'probe zoom')"
jq -e '.width == 900 and .height == 600 and .maximized == false and .zoom == 1.25' "$state" >/dev/null ||
  fail "not kept: $(cat "$state")"

# A size from a larger screen is reduced to this one's.
echo '{"width":9000,"height":7000,"maximized":false,"zoom":1}' >"$state"
size=$(run 3)
screen=$(xdotool getdisplaygeometry | tr " " x)
w=${size%x*} h=${size#*x}
((w <= ${screen%x*} && h <= ${screen#*x})) || fail "a size larger than the screen ($screen) was kept: $size"
echo "window state: ok"
