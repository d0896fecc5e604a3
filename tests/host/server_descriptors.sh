# The loopback server out of descriptors: 700 idle connections against a client started with
# 512. The client keeps serving the connections it has and the bridge, does not spin while it
# cannot accept (its processor time over a window, measured), takes new connections again once
# some close, and logs the shortage once.
source "$(dirname "$0")/lib.sh"
python3 "$(dirname "$0")/descriptor_flood.py" 512 700 || fail "see above"
lines=$("$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -c 'FileServer \[WRN\] Cannot accept connections (Too many open files)' || true)
[[ $lines == 1 ]] || fail "the shortage was logged $lines times: $("$VELQUIN_LOGS" "$logdir" | grep FileServer | tail -5)"
echo "server descriptors: ok"
