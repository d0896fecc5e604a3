# The loopback server keeps its port from one start to the next, so the page's origin (and its
# web storage and cookies with it) stays the same. A first start picks it outside the system's
# ephemeral range, the same each time for the installation. A port taken meanwhile gives that run
# another one and is kept all the same: the next start with the port free is back on it. Another
# OS user cannot stand in for the portal on either address "localhost" names (the server holds
# 127.0.0.1 and ::1), and one holding either while the client is closed only moves that run.
source "$(dirname "$0")/lib.sh"

url_of() {
  local out
  out=$("$VELQUIN" --headless </dev/null)
  head -n 1 <<<"$out" | jq -r .localServerUrl
}
first=$(url_of)
[[ $first =~ ^https://localhost:[0-9]+$ ]] || fail "no server: $first"
port=${first##*:}
read -r low high </proc/sys/net/ipv4/ip_local_port_range
((port < low || port > high)) || fail "the kept port $port lies in the ephemeral range $low-$high"
[[ $(url_of) == "$first" ]] || fail "the second start has another origin than $first"
# The same installation picks the same port again when it starts afresh.
rm "$support/tls/port"
[[ $(url_of) == "$first" ]] || fail "a fresh start of the same installation picked another port"
# A kept port file that is no regular file is not followed or waited on: a FIFO, a link to an
# endless device. A new port file replaces it.
for odd in fifo link; do
  rm -f "$support/tls/port"
  if [[ $odd == fifo ]]; then mkfifo "$support/tls/port"; else ln -s /dev/zero "$support/tls/port"; fi
  got=$(timeout 20 "$VELQUIN" --headless </dev/null | head -n 1 | jq -r .localServerUrl) || fail "$odd: the start hung"
  [[ $got == "$first" && -f $support/tls/port && ! -L $support/tls/port ]] || fail "$odd: $got"
done
# The same for the TLS pair: a new pair replaces what is not one.
for odd in fifo link; do
  rm -f "$support/tls/localhost.crt"
  if [[ $odd == fifo ]]; then mkfifo "$support/tls/localhost.crt"; else ln -s /dev/zero "$support/tls/localhost.crt"; fi
  got=$(timeout 20 "$VELQUIN" --headless </dev/null | head -n 1 | jq -r .localServerUrl) || fail "certificate $odd: the start hung"
  [[ $got == "$first" && -f $support/tls/localhost.crt && ! -L $support/tls/localhost.crt ]] || fail "certificate $odd: $got"
done

# hold PORT ADDRESS [USER...]: a listener on ADDRESS:PORT until the test ends (its pid in $holder).
hold() {
  local port=$1 address=$2
  shift 2
  rm -f "$work/holder.out"
  "$@" /usr/bin/python3 -c 'import socket, sys, time
family = socket.AF_INET6 if ":" in sys.argv[2] else socket.AF_INET
s = socket.socket(family)
if family == socket.AF_INET6: s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
s.bind((sys.argv[2], int(sys.argv[1]))); s.listen(); print("held", flush=True); time.sleep(120)' \
    "$port" "$address" >"$work/holder.out" 2>&1 &
  holder=$!
  wait_until -t 5 -p "$holder" -l "$work/holder.out" -m "could not hold $address:$port" grep -q held "$work/holder.out"
}
holder=""
trap 'kill $holder 2>/dev/null || true; rm -rf "$work"' EXIT

# Another program of this user holds the port, on either address.
for address in 127.0.0.1 ::1; do
  hold "$port" "$address"
  moved=$(url_of)
  [[ $moved =~ ^https://localhost:[0-9]+$ && $moved != "$first" ]] || fail "no new port while [$address]:$port is taken: $moved"
  text=$("$VELQUIN_LOGS" "$logdir")  # whole: grep -q would end the reader early (pipefail)
  grep -q "FileServer \[WRN\] Port $port of the last run is taken" <<<"$text" || fail "not logged"
  [[ $(cat "$support/tls/port") == "$port" ]] || fail "the taken port was replaced in the port file"
  kill $holder
  wait $holder 2>/dev/null || true
  # Free again: the kept origin is back.
  [[ $(url_of) == "$first" ]] || fail "the kept port is not used again once free"
done

# Another OS user, made for this test.
if ((EUID != 0)); then
  echo "kept port: ok (the other user's part skipped: making a user needs root)"
  exit 77
fi
other="velquin-test-$$"
useradd --system --no-create-home --shell /usr/sbin/nologin "$other"
trap 'kill $holder 2>/dev/null || true; userdel "$other" 2>/dev/null || true; exec 7>&- 2>/dev/null; rm -rf "$work"' EXIT
as_other=(setpriv --reuid="$(id -u "$other")" --regid="$(id -g "$other")" --clear-groups)

# While the client runs, neither address of its port can be taken.
start_headless 7
wait_until -t 5 -p "$client" test -s "$work/out"
[[ $(head -n 1 "$work/out" | jq -r .localServerUrl) == "$first" ]] || fail "not on the kept port: $(cat "$work/out")"
for address in 127.0.0.1 ::1; do
  if "${as_other[@]}" /usr/bin/python3 -c 'import socket, sys
family = socket.AF_INET6 if ":" in sys.argv[2] else socket.AF_INET
s = socket.socket(family)
if family == socket.AF_INET6: s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
s.bind((sys.argv[2], int(sys.argv[1])))' "$port" "$address" 2>/dev/null; then
    fail "another user could listen on [$address]:$port beside the running client"
  fi
done
# What curl does with "localhost" (both addresses, ::1 first, as WebKit does) reaches the client.
[[ $(curl -s --cacert "$support/tls/localhost.crt" "$first/health") == OK ]] || fail "localhost does not reach the client"
[[ $(curl -s -6 --cacert "$support/tls/localhost.crt" "$first/health") == OK ]] || fail "[::1] does not reach the client"
exec 7>&-
wait "$client"

# The client closed, the other user takes [::1] of the kept port: that run moves, the kept port
# stays in the file, and the start after the other user is gone is back on it.
hold "$port" ::1 "${as_other[@]}"
moved=$(url_of)
[[ $moved != "$first" ]] || fail "the client started beside another user's listener on [::1]:$port"
[[ $(cat "$support/tls/port") == "$port" ]] || fail "the other user's listener moved the kept port"
kill $holder
wait $holder 2>/dev/null || true
[[ $(url_of) == "$first" ]] || fail "the kept origin is not back once the other user is gone"
echo "kept port: ok"
