# The loopback HTTPS server: certificate, routes, byte ranges, the peer check, many clients.
source "$(dirname "$0")/lib.sh"

fifo="$work/in"
mkfifo "$fifo"
"$VELQUIN" --headless <"$fifo" >"$work/out" &
client=$!
exec 7>"$fifo"  # held open until the end: the client ends when its input does
trap 'exec 7>&-; wait $client 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/out" ]] && break; sleep 0.05; done
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
[[ "$url" =~ ^https://localhost:[0-9]+$ ]] || fail "no server address: $(cat "$work/out")"
S="$support"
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
grep -qi '^cache-control: public, max-age=86400' <<<"$headers" && grep -q '<h1>hi</h1>' <<<"$headers" || fail "sdk: $headers"
headers=$(c -i "$url/sdk/a%20b/missing.js")
grep -q '^HTTP/1.1 404' <<<"$headers" && grep -q 'SDK Asset Not Found' <<<"$headers" || fail "missing sdk file: $headers"
grep -qi '^cache-control' <<<"$headers" && fail "404 with cache header"
[[ $(c "$url/sdk/..%2F..%2Fx") == "SDK Asset Not Found" ]] || fail "encoded climb on /sdk/"
[[ $(c "$url/downloaded-files/..%2Fx") == "File Not Found" ]] || fail "encoded climb on /downloaded-files/"
[[ $(c "$url/projects/my%20proj/data.json") == '{"k":1}' ]] || fail "sanitised projects route"
[[ $(c "$url/__custom$S/projects/my_proj/data.json") == '{"k":1}' ]] || fail "__custom"
[[ $(status "$url/downloaded-files/%zz") == 500 ]] || fail "bad percent-encoding"

# Byte ranges of a 1000-byte file.
f="$url/downloaded-files/p/f.bin"
range() { c -D "$work/h" -o "$work/b" -H "Range: bytes=$1" "$f"; head -n 1 "$work/h" | cut -d' ' -f2; }
[[ $(range 0-0) == 206 ]] && grep -qi '^content-range: bytes 0-0/1000' "$work/h" || fail "0-0"
[[ $(range 100-) == 206 ]] && cmp -s "$work/b" <(tail -c 900 "$S/downloaded-files/p/f.bin") || fail "100-"
[[ $(range -100) == 206 ]] && grep -qi '^content-range: bytes 900-999/1000' "$work/h" || fail "-100"
[[ $(range -5000) == 206 ]] && grep -qi '^content-range: bytes 0-999/1000' "$work/h" || fail "-5000"
[[ $(range 0-99999) == 206 ]] && grep -qi '^content-range: bytes 0-999/1000' "$work/h" || fail "0-99999"
[[ $(range 500-100) == 416 ]] && grep -qi '^content-range: bytes \*/1000' "$work/h" || fail "500-100"
[[ $(range 0-1,5-9) == 416 ]] || fail "three parts"
[[ $(range a-b) == 500 ]] || fail "a-b"
[[ $(c -I -H 'Range: bytes=1-2' "$f" | head -n 1 | cut -d' ' -f2) == 206 ]] || fail "HEAD with a range"
[[ $(status -H 'Range: bytes=9-1' "$url/sdk/a%20b/index.html") == 416 ]] || fail "sdk 416"
headers=$(c -i -H 'Range: bytes=9-1' "$url/sdk/a%20b/index.html")
grep -qi '^cache-control' <<<"$headers" || fail "no cache header on 416"

# Keep-alive: two requests, one connection.
trace=$(c -v "$url/health" "$url/health" 2>&1)
grep -q 'Re-using existing connection' <<<"$trace" || fail "no keep-alive"

# Malformed requests: each gets an answer or a closed connection, and the server goes on.
port=${url##*:}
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

# Another user's process gets nothing at all.
got=$(setpriv --reuid=65534 --regid=65534 --clear-groups curl -s -k -m 5 -o /dev/null -w '%{http_code}' "$url/health" || true)
[[ "$got" == 000 ]] || fail "a foreign user got an answer: $got"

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
