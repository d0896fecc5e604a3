# A second start under the same session activates the running client and ends at once; the first
# keeps running and writes its log when asked to quit.
source "$(dirname "$0")/lib.sh"

# Uniqueness lives on the session bus, so this test brings its own bus and display.
own_display
start_private_bus

"$VELQUIN" 2>"$work/first.err" &
first=$!
# has_log DIR: the client of that log folder has written its log.
has_log() { [[ -n "$(find "$1" -name 'a*.bin' 2>/dev/null)" ]]; }
wait_until -t 20 -p "$first" -l "$work/first.err" -m "first instance wrote no log" has_log "$logdir"

start=$(date +%s%N)
timeout 30 "$VELQUIN" 2>"$work/second.err" || fail "second instance failed: $(cat "$work/second.err")"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
kill -0 "$first" 2>/dev/null || fail "first instance ended when the second started"
echo "second instance returned after ${elapsed_ms} ms"

kill -TERM "$first"
wait "$first" || fail "first instance exited with $?: $(cat "$work/first.err")"
[[ $(find "$logdir" -name 'a*.bin' | wc -l) == 1 ]] || fail "more than one log part"
"$VELQUIN_LOGS" "$logdir" | grep -q 'Initialized' || fail "log unreadable"

# Without a session bus (a plain X session, a container, ssh -X) the locks keep the rule: a second
# start with the same data directory hands its activation to the first and ends, with or without
# a runtime directory; one that cannot reach the first says why and ends; another data directory
# with a runtime directory of its own is another instance (links.sh: one in the same is refused).
nobus=(env "DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus")
export XDG_DATA_HOME="$work/data2"
mkdir -p "$XDG_DATA_HOME"
logdir2="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
"${nobus[@]}" "$VELQUIN" >"$work/lone.out" 2>&1 &
lone=$!
lone_ready() { has_log "$logdir2" && [[ -S $(find "$XDG_RUNTIME_DIR" -name '*.sock' | head -n 1) ]]; }
wait_until -t 20 -p "$lone" -l "$work/lone.out" -m "the instance without a bus never took the lock" lone_ready
timeout 30 "${nobus[@]}" "$VELQUIN" >"$work/again.out" 2>&1 || fail "the start handed over ended with $?: $(cat "$work/again.out")"
kill -0 "$lone" 2>/dev/null || fail "the first instance ended when the second started"
wait_until -t 5 -p "$lone" -l "$work/lone.out" -m "the first instance was not activated" \
  grep -q 'the running instance takes over' "$work/lone.out"
# The data directory's lock holds whatever the environment says: a start without a runtime
# directory on the same data directory hands over to the first too.
timeout 30 env -u XDG_RUNTIME_DIR "${nobus[@]}" "$VELQUIN" >"$work/unset.out" 2>&1 ||
  fail "a start without XDG_RUNTIME_DIR ended with $?: $(cat "$work/unset.out")"
kill -0 "$lone" 2>/dev/null || fail "the first instance ended when a start without XDG_RUNTIME_DIR came"
# The first cannot be reached (its socket is gone): the second says so and ends with status 1.
rm "$(find "$XDG_RUNTIME_DIR" -name '*.sock')"
status=0
timeout 30 "${nobus[@]}" "$VELQUIN" >"$work/refused.out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "an unreachable first instance: status $status: $(cat "$work/refused.out")"
grep -q "another instance is running with the data directory $XDG_DATA_HOME/$VELQUIN_APP_ID" "$work/refused.out" ||
  fail "no clear message: $(cat "$work/refused.out")"
# Another data directory in another session (its own runtime directory) is another instance.
mkdir -m 700 "$work/run3"
"${nobus[@]}" XDG_DATA_HOME="$work/data3" XDG_RUNTIME_DIR="$work/run3" "$VELQUIN" >"$work/other.out" 2>&1 &
other=$!
wait_until -t 20 -p "$other" -l "$work/other.out" -m "the instance of another data directory wrote no log" \
  has_log "$work/data3/$VELQUIN_APP_ID/k9m2x7f4"
kill -TERM "$other" "$lone"
wait "$other" || fail "the other instance exited with $?"
wait "$lone" || fail "the first instance without a bus exited with $?"
[[ $(find "$logdir2" -name 'a*.bin' | wc -l) == 1 ]] || fail "two instances wrote logs in one data directory"
echo "single instance: ok"
