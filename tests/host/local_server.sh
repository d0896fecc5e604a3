# The loopback HTTPS server: certificate, routes, byte ranges, CORS, unreadable requests, the
# peer check against another OS user, many clients.
source "$(dirname "$0")/lib.sh"

start_headless 7  # held open until the end: the client ends when its input does
trap 'exec 7>&-; wait $client 2>/dev/null; rm -rf "$work"' EXIT
wait_until -t 5 -p "$client" test -s "$work/out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
[[ "$url" =~ ^https://localhost:[0-9]+$ ]] || fail "no server address: $(cat "$work/out")"
S="$support"
port=${url##*:}
cert="$S/tls/localhost.crt"
c() { curl -s --cacert "$cert" "$@"; }
status() { c -o /dev/null -w '%{http_code}' "$@"; }

# The certificate made for this installation.
text=$(openssl x509 -in "$cert" -noout -text)
for want in 'Version: 3 (0x2)' 'Issuer: CN = localhost' 'Subject: CN = localhost' 'Public-Key: (2048 bit)' \
  'Exponent: 65537' 'Signature Algorithm: sha256WithRSAEncryption' 'CA:TRUE' 'DNS:localhost, IP Address:127.0.0.1'; do
  grep -qF "$want" <<<"$text" || fail "certificate lacks $want"
done
grep -A1 'Basic Constraints: critical' <<<"$text" | grep -q 'CA:TRUE' || fail "CA:TRUE not critical"
ski=$(grep -A1 'Subject Key Identifier' <<<"$text" | tail -1 | tr -d ' ')
aki=$(grep -A1 'Authority Key Identifier' <<<"$text" | tail -1 | tr -d ' ' | sed 's/^keyid://')
[[ -n "$ski" && "$ski" == "$aki" ]] || fail "SKI $ski differs from AKI $aki"
years=$(( ($(date -d "$(openssl x509 -in "$cert" -noout -enddate | cut -d= -f2)" +%s) - $(date +%s)) / 31557600 ))
((years >= 99)) || fail "certificate valid for $years years"
[[ $(stat -c %a "$S/tls/localhost.key") == 600 ]] || fail "key file mode"

# Routes.
mkdir -p "$S/static-sdk-assets/a b" "$S/projects/my_proj" "$S/downloaded-files/p"
echo '<h1>hi</h1>' >"$S/static-sdk-assets/a b/index.html"
echo '{"k":1}' >"$S/projects/my_proj/data.json"
head -c 1000 /dev/urandom >"$S/downloaded-files/p/f.bin"
[[ $(c "$url/health?x=1") == OK ]] || fail "/health?x=1"
[[ $(status "$url/sdk") == 404 && $(c "$url/sdk") == "Not Found" ]] || fail "/sdk without slash"
[[ $(status "$url/decrypt-audio/") == 404 ]] || fail "/decrypt-audio/"
headers=$(c -i -X POST "$url/health")
grep -q '^HTTP/1.1 405' <<<"$headers" && grep -qi '^access-control-allow-origin: \*' <<<"$headers" || fail "POST: $headers"
[[ $(status -X OPTIONS "$url/anything") == 204 ]] || fail "OPTIONS"
headers=$(c -i "$url/sdk/a%20b/index.html")
grep -qi '^cache-control: no-cache' <<<"$headers" && grep -q '<h1>hi</h1>' <<<"$headers" || fail "sdk: $headers"
headers=$(c -i "$url/sdk/a%20b/missing.js")
grep -q '^HTTP/1.1 404' <<<"$headers" && grep -q 'SDK Asset Not Found' <<<"$headers" || fail "missing sdk file: $headers"
grep -qi '^cache-control' <<<"$headers" && fail "404 with cache header"
[[ $(c "$url/sdk/..%2F..%2Fx") == "SDK Asset Not Found" ]] || fail "encoded climb on /sdk/"
[[ $(c "$url/downloaded-files/..%2Fx") == "File Not Found" ]] || fail "encoded climb on /downloaded-files/"
[[ $(c "$url/projects/my%20proj/data.json") == '{"k":1}' ]] || fail "sanitised projects route"
[[ $(c "$url/__custom$S/projects/my_proj/data.json") == '{"k":1}' ]] || fail "__custom"
# A project folder replaced by another renamed into its place, file names and sizes alike: the
# new files are served at once, on every route that reaches them.
mkdir -p "$S/projects/my_proj.new"
echo '{"k":2}' >"$S/projects/my_proj.new/data.json"
mv "$S/projects/my_proj" "$S/projects/my_proj.old"
mv "$S/projects/my_proj.new" "$S/projects/my_proj"
[[ $(c "$url/projects/my_proj/data.json") == '{"k":2}' ]] || fail "swapped project folder"
[[ $(c "$url/__custom$S/projects/my_proj/data.json") == '{"k":2}' ]] || fail "swapped folder on __custom"
rm -rf "$S/projects/my_proj.old"
[[ $(status "$url/downloaded-files/%zz") == 400 ]] || fail "bad percent-encoding"

# Byte ranges of a 1000-byte file.
f="$url/downloaded-files/p/f.bin"
range() { c -D "$work/h" -o "$work/b" -H "Range: bytes=$1" "$f"; head -n 1 "$work/h" | cut -d' ' -f2; }
[[ $(range 0-0) == 206 ]] && grep -qi '^content-range: bytes 0-0/1000' "$work/h" || fail "0-0"
[[ $(range 100-) == 206 ]] && cmp -s "$work/b" <(tail -c 900 "$S/downloaded-files/p/f.bin") || fail "100-"
[[ $(range -100) == 206 ]] && grep -qi '^content-range: bytes 900-999/1000' "$work/h" || fail "-100"
[[ $(range -5000) == 206 ]] && grep -qi '^content-range: bytes 0-999/1000' "$work/h" || fail "-5000"
[[ $(range 0-99999) == 206 ]] && grep -qi '^content-range: bytes 0-999/1000' "$work/h" || fail "0-99999"
[[ $(range 500-100) == 416 ]] && grep -qi '^content-range: bytes \*/1000' "$work/h" || fail "500-100"
[[ $(range 0-1,5-9) == 200 ]] && cmp -s "$work/b" "$S/downloaded-files/p/f.bin" || fail "two ranges"
[[ $(range a-b) == 416 ]] || fail "a-b"
[[ $(c -I -H 'Range: bytes=1-2' "$f" | head -n 1 | cut -d' ' -f2) == 206 ]] || fail "HEAD with a range"
[[ $(status -H 'Range: bytes=9-1' "$url/sdk/a%20b/index.html") == 416 ]] || fail "sdk 416"
headers=$(c -i -H 'Range: bytes=9-1' "$url/sdk/a%20b/index.html")
grep -qi '^cache-control' <<<"$headers" || fail "no cache header on 416"

# CORS: the client's own origin is granted, no other site is, on every route and status; a
# request without an Origin (media elements, same-origin loads) gets "*" as before.
own="https://localhost:$port"
cors() {  # ORIGIN CURL-ARGS... -> "STATUS ALLOW-ORIGIN", "-" when there is none
  local origin=$1 code value
  shift
  code=$(c -o /dev/null -D "$work/h" -w '%{http_code}' ${origin:+-H "Origin: $origin"} "$@")
  value=$(tr -d '\r' <"$work/h" | sed -n 's/^access-control-allow-origin: //Ip')
  echo "$code ${value:--}"
}
while read -r code args; do
  for origin in "" "$own" https://evil.example "http://localhost:$port" "https://localhost:$((port + 1))" null; do
    want=$([[ -z "$origin" ]] && echo '*' || { [[ "$origin" == "$own" ]] && echo "$own" || echo -; })
    # shellcheck disable=SC2086
    got=$(cors "$origin" $args)
    [[ "$got" == "$code $want" ]] || fail "CORS for ${origin:-no origin} on $args: $got, want $code $want"
  done
done <<EOF_CASES
200 $url/health
200 $url/__custom$S/projects/my_proj/data.json
200 $url/sdk/a%20b/index.html
206 -H Range:bytes=0-1 $url/downloaded-files/p/f.bin
416 -H Range:bytes=5000- $url/downloaded-files/p/f.bin
404 $url/sdk/a%20b/missing.js
404 $url/nothing
400 $url/downloaded-files/%zz
400 $url/decrypt-audio
204 -X OPTIONS $url/anything
405 -X DELETE $url/health
405 -d x=1 $url/health
EOF_CASES
c -I "$url/health" | grep -qi '^vary: Origin' || fail "CORS answers do not vary by Origin"

# A 204 has no body and announces none.
headers=$(c -i -X OPTIONS "$url/anything")
grep -q '^HTTP/1.1 204' <<<"$headers" && ! grep -qi '^content-length' <<<"$headers" || fail "204: $headers"

# A request with a body is answered 405 and the connection goes on.
got=$(c -o /dev/null -w '%{http_code} %{num_connects}\n' -d 'a=1' "$url/health" \
  --next --cacert "$cert" -s -o /dev/null -w '%{http_code} %{num_connects}\n' -X PUT -d '{"b":2}' "$url/health" \
  --next --cacert "$cert" -s -o /dev/null -w '%{http_code} %{num_connects}\n' "$url/health")
[[ "$got" == $'405 1\n405 0\n200 0' ]] || fail "requests with bodies: $got"

# Only regular files are opened: a FIFO (whose open would wait for a writer) and devices are
# not found, and the server goes on.
mkfifo "$work/pipe"
got=$(status -m 5 "$url/__custom$work/pipe") || true
[[ "$got" == 404 ]] || { exec 9<>"$work/pipe"; fail "FIFO: $got"; }
for device in /dev/zero /dev/null /dev/urandom; do
  [[ $(status -m 5 "$url/__custom$device") == 404 ]] || fail "device $device"
done
[[ $(c -m 5 "$url/health") == OK ]] || fail "/health after the FIFO"

# Heads that cannot be read are answered, with the CORS rule, and the connection closes.
answer() { printf "$@" | timeout 5 openssl s_client -quiet -ign_eof -connect "127.0.0.1:$port" 2>/dev/null | tr -d '\r' || true; }
long=$(head -c 20000 /dev/zero | tr '\0' a)
while read -r code origin head; do
  got=$(answer "$head\r\n\r\n" "$long")
  [[ $(head -n 1 <<<"$got") == "HTTP/1.1 $code "* ]] || fail "$head: $(head -n 1 <<<"$got")"
  value=$(sed -n 's/^access-control-allow-origin: //Ip' <<<"$got")
  [[ "$value" == "${origin#-}" ]] || fail "$head: allow-origin '$value'"
done <<EOF_CASES
431 $own GET /health HTTP/1.1\r\nOrigin: $own\r\nX: %s
431 - GET /health HTTP/1.1\r\nOrigin: https://evil.example\r\nX: %s
400 $own GET /health HTTP/1.1\r\nOrigin: $own\r\nno colon%.0s
400 - GET /health HTTP/1.1\r\nOrigin: https://evil.example\r\nBad Name: x%.0s
400 - GARBAGE%.0s
EOF_CASES
got=$(answer 'POST /health HTTP/1.1\r\nHost: x\r\nOrigin: %s\r\nContent-Length: 99999999\r\n\r\nabc' "$own")
grep -q '^HTTP/1.1 405' <<<"$got" && grep -qi "^access-control-allow-origin: $own" <<<"$got" &&
  grep -qi '^connection: close' <<<"$got" || fail "oversized body: $got"

# Keep-alive: two requests, one connection.
trace=$(c -v "$url/health" "$url/health" 2>&1)
grep -q 'Re-using existing connection' <<<"$trace" || fail "no keep-alive"

# Malformed requests: each gets an answer or a closed connection, and the server goes on.
raw() { printf "$@" | timeout 5 openssl s_client -quiet -connect "127.0.0.1:$port" -servername localhost >/dev/null 2>&1 || true; }
raw 'GARBAGE\r\n\r\n'
raw 'GET /health HTTP/9.9\r\n\r\n'
raw 'GET /health HTTP/1.1\r\nX: %s\r\n\r\n' "$(head -c 100000 /dev/zero | tr '\0' a)"
raw 'GET /projects/%%zz HTTP/1.1\r\nHost: x\r\n\r\n'
raw 'GET /downloaded-files/p/f.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=--\r\n\r\n'
raw 'POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc'
raw '\x16\x03\x01\x00\x05hello'
head -c 4096 /dev/urandom | timeout 5 openssl s_client -quiet -connect "127.0.0.1:$port" >/dev/null 2>&1 || true
head -c 4096 /dev/urandom >/dev/tcp/127.0.0.1/"$port" || true
[[ $(c -m 5 "$url/health") == OK ]] || fail "server stopped answering after malformed requests"

# Another OS user, made for this test, gets nothing at all: not plainly, not through a look-alike
# of one of our connections, and a flood of its connections does not stall the loop.
((EUID == 0)) || fail "run as root: the test makes another user"
other="velquin-t$$"
useradd --system --no-create-home --shell /usr/sbin/nologin "$other"
holder="" flood=""
trap 'kill $flood 2>/dev/null || true; userdel "$other" || true; exec 7>&-; wait $client 2>/dev/null; kill $holder 2>/dev/null || true; rm -rf "$work"' EXIT
other_uid=$(id -u "$other") other_gid=$(id -g "$other")
as_other() { setpriv --reuid="$other_uid" --regid="$other_gid" --clear-groups "$@"; }
got=$(as_other curl -s -k -m 5 -o /dev/null -w '%{http_code}' "$url/health" || true)
[[ "$got" == 000 ]] || fail "a foreign user got an answer: $got"

# The look-alike: our client holds a connection open; the other user connects from 127.0.0.2
# with that connection's source port (which /proc/net/tcp shows everyone) and asks for a file
# only we may read.
head -c 24 /dev/urandom | base64 >"$work/secret"
chmod 600 "$work/secret"
python3 -c '
import socket, ssl, sys, time
raw = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
tls = ssl.create_default_context(cafile=sys.argv[2]).wrap_socket(raw, server_hostname="localhost")
print(tls.getsockname()[1], flush=True)
time.sleep(100)' "$port" "$cert" >"$work/held" &
holder=$!
wait_until -t 5 test -s "$work/held"
held=$(cat "$work/held")
[[ -n "$held" ]] || fail "no connection held open"
for try in $(seq 20); do
  rc=0
  got=$(as_other curl -s -k -m 5 --interface 127.0.0.2 --local-port "$held" "https://127.0.0.1:$port/__custom$work/secret") || rc=$?
  [[ "$got" != "$(cat "$work/secret")" ]] || fail "the look-alike of our connection read our file (try $try)"
  # 35: the connection was closed during the handshake; anything else means it never got there.
  ((rc == 35)) || fail "the look-alike connection did not reach the server (try $try, curl $rc)"
done
kill $holder

# The flood: 5,000 connections, held open, while /health and a bridge READ are timed.
as_other /usr/bin/python3 -c '
import resource, socket, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 6000), hard))
held, made = [], 0
for i in range(5000):
    s = socket.socket()
    s.settimeout(10)
    try:
        s.connect(("127.0.0.1", int(sys.argv[1])))
        made += 1
        held.append(s)
    except OSError:
        s.close()
    if i == 100:
        print("started", flush=True)
print(made, flush=True)' "$port" >"$work/flood" &
flood=$!
wait_until -t 10 test -s "$work/flood"
worst_health=0 worst_read=0 rounds=0
while kill -0 $flood 2>/dev/null || ((rounds == 0)); do
  seconds=$(c -m 30 -o /dev/null -w '%{time_total}' "$url/health")
  ms=$(awk -v s="$seconds" 'BEGIN{printf "%d", s * 1000}')
  ((ms > worst_health)) && worst_health=$ms
  rounds=$((rounds + 1))
  start=$(date +%s%N)
  echo "{\"id\":\"flood-$rounds\",\"args\":[{\"action\":\"READ\",\"path\":\"projects/p/none\"}]}" >&7
  until grep -q "\"flood-$rounds\"" "$work/out"; do sleep 0.005; done
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  ((ms > worst_read)) && worst_read=$ms
done
wait $flood
made=$(tail -n 1 "$work/flood")
echo "flood of $made connections: worst /health ${worst_health} ms, worst READ ${worst_read} ms over $rounds rounds"
((made >= 4900)) || fail "the flood made only $made connections"
# A stall, not a speed figure: the port-table scan this replaced froze both for seconds.
((worst_health < 2000 && worst_read < 2000)) || fail "the flood stalled the loop"

# Many clients at once, byte-exact; a stalled reader holds nobody up.
head -c $((32 * 1048576)) /dev/urandom >"$S/downloaded-files/big.bin"
curl -s --cacert "$cert" --limit-rate 10k -o /dev/null "$url/downloaded-files/big.bin" 7>&- &
slow=$!  # curl itself, so that kill ends the slow transfer
start=$(date +%s%N)
[[ $(c -m 5 "$url/health") == OK ]] || fail "/health while a client stalls"
(( ($(date +%s%N) - start) / 1000000 < 3000 )) || fail "/health held up by a slow client"
seq 200 | xargs -P 50 -I{} bash -c '
  start=$(( (RANDOM * 32768 + RANDOM) % (32 * 1048576) )); len=$(( RANDOM * 16 + 1 )); end=$((start + len - 1))
  curl -s --cacert "'"$cert"'" -H "Range: bytes=$start-$end" "'"$url"'/downloaded-files/big.bin" |
    cmp -s - <(tail -c +$((start + 1)) "'"$S"'/downloaded-files/big.bin" | head -c $((end - start + 1))) || echo "mismatch at $start"
' >"$work/mismatches"
kill $slow 2>/dev/null
[[ ! -s "$work/mismatches" ]] || fail "ranges differ: $(head -3 "$work/mismatches")"
echo "local server: ok"
