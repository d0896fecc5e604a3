# The window's keys, pressed in the real window: Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom the page
# (read back as the page's width in CSS pixels), F11 goes full screen and back, and Ctrl+? shows
# the shortcuts window (window-shortcuts.png, kept in $VELQUIN_SHOTS).
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
export XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_STATE_HOME/$VELQUIN_APP_ID"
echo '{"width":1000,"height":600,"maximized":false,"zoom":1}' >"$XDG_STATE_HOME/$VELQUIN_APP_ID/window-state.json"
start_cdn
pid="" display_pid="" wm_pid=""
trap '[[ -z $pid ]] || kill $pid 2>/dev/null; kill $wm_pid $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
# Full screen is the window manager's to grant: a small one runs on the test's display.
own_display fb
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!

bundle main 'index.html=<!doctype html><body><h1>Keys</h1><script>
const say = () => console.log("probe width " + window.innerWidth);
addEventListener("resize", say);
addEventListener("load", () => { say(); window.webkit.messageHandlers.AppBridge.postMessage({ action: "READY" }); });
</script></body>'
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

widths() { log_text | sed -n 's/.*SDK: probe width //p'; }
# width_after KEY: presses it and prints the page's width once the page has seen the change.
width_after() {
  local before now
  before=$(widths | wc -l)
  xdotool windowfocus --sync "$window" key --clearmodifiers "$1"
  for _ in $(seq 40); do
    now=$(widths | wc -l)
    # Several resizes may follow one key: the last, once they have settled.
    ((now > before)) && sleep 0.5 && widths | tail -n 1 && return 0
    sleep 0.25
  done
  fail "the page saw no change after $1: $(widths | tr '\n' ' ')"
}

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
for _ in $(seq 120); do
  [[ -n $(widths) ]] && break
  kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
  sleep 0.5
done
window=$(xdotool search --sync --onlyvisible --name '^Velquin$' | head -n 1)
base=$(widths | tail -n 1)
screen=$(xdotool getdisplaygeometry | cut -d' ' -f1)
frame=$((1000 - base))  # what the window draws around the page
# KEY, then the page's zoom after it, or "full" for the whole screen's width at the zoom before.
for step in 'ctrl+plus 1.1' 'ctrl+minus 1' 'ctrl+minus 0.9' 'ctrl+0 1' 'F11 full' 'F11 1' 'ctrl+equal 1.1' 'ctrl+0 1'; do
  read -r key zoom <<<"$step"
  width=$(width_after "$key")
  if [[ $zoom == full ]]; then
    ((width >= screen - frame - 2)) || fail "$key: the page is $width wide, the screen $screen"
  else
    # The page's CSS width is the window's divided by the zoom, give or take a pixel's rounding.
    awk -v w="$width" -v b="$base" -v z="$zoom" 'BEGIN { exit !(w * z >= b - 3 && w * z <= b + 3) }' ||
      fail "$key: the page is $width wide; at $zoom it would be $(awk -v b="$base" -v z="$zoom" 'BEGIN { print b / z }')"
  fi
done

# Ctrl+? shows the shortcuts window; Escape closes it.
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+question
shortcuts=$(xdotool search --sync --onlyvisible --name '^Shortcuts$' | head -n 1)
sleep 1
python3 "$(dirname "$0")/xwd_to_png.py" "$work/fb/Xvfb_screen0" "$shots/window-shortcuts.png"
xdotool windowfocus --sync "$shortcuts" key Escape
shortcuts_closed() { [[ -z $(xdotool search --onlyvisible --name '^Shortcuts$') ]]; }
wait_until -t 5 -m "Escape did not close the shortcuts window" shortcuts_closed
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
pid=""
echo "window keys: ok (screenshot in $shots)"
