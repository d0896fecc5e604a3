# A start's steps, as the client marks them at debug level: the first web view (whose web process
# starts at once) is made before libadwaita starts, and both before the window's activation, so
# that the web process's start overlaps the style sheet's parse; nothing is marked unless asked.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
trap 'stop_cdn; rm -rf "$work"' EXIT
own_display
probe_portal

run_window_until 'SDK: probe page ran' G_MESSAGES_DEBUG=StartTimeline
steps=$(sed -n 's/.*start: \(.*\) at [0-9.]* ms (+[0-9.]* ms)$/\1/p' "$work/window.out" | paste -sd '|')
expected='main|registered|GTK started|web view made|libadwaita started|activate|shell built|library started|window presented|first frame|page asked for'
# The library may ask for the page before the first frame is painted or after it.
[[ $steps == "$expected" || $steps == "${expected/first frame|page asked for/page asked for|first frame}" ]] ||
  fail "the steps came as '$steps', not '$expected': $(cat "$work/window.out")"
# Each later step at least as late as the one before.
sed -n 's/.*start: .* at \([0-9.]*\) ms (+[0-9.]* ms)$/\1/p' "$work/window.out" | sort -c -g ||
  fail "the times go backwards: $(grep 'start:' "$work/window.out")"
echo "marked in order: $steps"

# A fresh data directory, so that the log waited for is this start's.
export XDG_DATA_HOME="$work/unmarked"
logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
run_window_until 'SDK: probe page ran'
! grep -q 'StartTimeline' "$work/window.out" || fail "steps marked without being asked for: $(grep StartTimeline "$work/window.out")"
echo "start timeline: ok"
