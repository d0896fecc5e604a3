# The loopback server keeps its port from one start to the next, so the page's origin (and its
# web storage and cookies with it) stays the same; a port taken meanwhile gives a new one.
source "$(dirname "$0")/lib.sh"

url_of() {
  local out
  out=$("$VELQUIN" --headless </dev/null)
  head -n 1 <<<"$out" | jq -r .localServerUrl
}
first=$(url_of)
[[ $first =~ ^https://localhost:[0-9]+$ ]] || fail "no server: $first"
[[ $(url_of) == "$first" ]] || fail "the second start has another origin than $first"

# Another program holds the port now.
port=${first##*:}
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); print("held", flush=True); time.sleep(60)' \
  "$port" >"$work/holder.out" &
holder=$!
trap 'kill $holder 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q held "$work/holder.out" && break; sleep 0.1; done
moved=$(url_of)
[[ $moved =~ ^https://localhost:[0-9]+$ && $moved != "$first" ]] || fail "no new port while $port is taken: $moved"
"$VELQUIN_LOGS" "$logdir" | grep -q "FileServer \[WRN\] Port $port of the last run is taken" || fail "not logged"
kill $holder
# The new port is the one kept from then on.
[[ $(url_of) == "$moved" ]] || fail "the port taken last is not kept"
echo "kept port: ok"
