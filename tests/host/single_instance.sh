# A second start under the same session activates the running client and ends at once; the first
# keeps running and writes its log when asked to quit.
source "$(dirname "$0")/lib.sh"

if [[ -z "${VELQUIN_IN_SESSION:-}" ]]; then
  # Uniqueness lives on the session bus, so this test brings its own bus and display.
  export VELQUIN_IN_SESSION=1
  exec xvfb-run -a dbus-run-session -- bash "$0"
fi

"$VELQUIN" 2>"$work/first.err" &
first=$!
for _ in $(seq 200); do
  [[ -n "$(find "$logdir" -name 'a*.bin' 2>/dev/null)" ]] && break
  kill -0 "$first" 2>/dev/null || fail "first instance died: $(cat "$work/first.err")"
  sleep 0.1
done
[[ -n "$(find "$logdir" -name 'a*.bin' 2>/dev/null)" ]] || fail "first instance wrote no log"

start=$(date +%s%N)
timeout 30 "$VELQUIN" 2>"$work/second.err" || fail "second instance failed: $(cat "$work/second.err")"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
kill -0 "$first" 2>/dev/null || fail "first instance ended when the second started"
echo "second instance returned after ${elapsed_ms} ms"

kill -TERM "$first"
wait "$first" || fail "first instance exited with $?: $(cat "$work/first.err")"
[[ $(find "$logdir" -name 'a*.bin' | wc -l) == 1 ]] || fail "more than one log part"
"$VELQUIN_LOGS" "$logdir" | grep -q 'Initialized' || fail "log unreadable"
echo "single instance: ok"
