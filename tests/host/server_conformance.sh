# How the loopback server speaks HTTP/1.1 and TLS to real clients and to hand-made requests:
# message framing, control characters in the path, Host and the request target, the headers that
# keep served files out of the portal's origin, validators and conditional requests, ranges past
# 64 bits, answers given before a body was read, TLS versions and ALPN. One row per case.
source "$(dirname "$0")/lib.sh"

start_headless 7  # held open until the end: the client ends when its input does
trap 'exec 7>&-; wait $client 2>/dev/null; rm -rf "$work"' EXIT
wait_until -t 5 -p "$client" test -s "$work/out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
[[ "$url" =~ ^https://localhost:[0-9]+$ ]] || fail "no server address: $(cat "$work/out")"
S="$support"
port=${url##*:}
cert="$S/tls/localhost.crt"
here=$(dirname "$0")
c() { curl -s --cacert "$cert" "$@"; }
# Sends one bridge request line and prints its result.
ask() {
  local n=$RANDOM$RANDOM
  jq -cn --argjson id "$n" --argjson m "$1" '{id: $id, args: [$m]}' >&7
  for _ in $(seq 200); do
    line=$(jq -c "select(.id == $n)" "$work/out" 2>/dev/null)
    [[ -n "$line" ]] && { jq -c '.result // {rejected: .error}' <<<"$line"; return; }
    sleep 0.02
  done
  fail "no answer to $1"
}

mkdir -p "$S/static-sdk-assets/b" "$S/projects/p" "$S/__global" "$S/downloaded-files/p"
echo '<h1>portal</h1>' >"$S/static-sdk-assets/b/index.html"
# The bundle store's earlier generation beside it: never served as the portal.
mkdir -p "$S/static-sdk-assets/.previous-b" && echo '<h1>old</h1>' >"$S/static-sdk-assets/.previous-b/index.html"
echo 'secret text' >"$S/downloaded-files/k1.txt"
echo '<script>1</script>' >"$S/downloaded-files/lesson.html"
echo '{"k":1}' >"$S/projects/p/data.json"
echo '{"g":1}' >"$S/__global/g.json"
head -c 1000 /dev/urandom >"$S/downloaded-files/p/f.bin"

# ---- Hand-made requests over TLS: the status of every answer, then how the connection ended.
exchange() {  # REQUEST-WITH-BACKSLASH-ESCAPES -> e.g. "400 EOF"
  printf '%b' "$1" >"$work/request"
  python3 "$here/tls_exchange.py" "$port" "$cert" "$work/request" --wait 1 | sed 's/^HTTP\/[0-9.]* \([0-9]*\).*/\1/' | paste -sd' '
}
smuggle="GET /__custom$S/downloaded-files/k1.txt HTTP/1.1\r\nHost: x\r\n\r\n"
p="POST /health HTTP/1.1\r\nHost: x\r\n"
long9k=$(head -c 9000 /dev/zero | tr '\0' a)
long20k=$(head -c 20000 /dev/zero | tr '\0' a)
while IFS='|' read -r want request; do
  [[ -z "$want" || "$want" == '#'* ]] && continue
  got=$(exchange "$request")
  [[ "$got" == "$want" ]] || fail "raw: $request: got '$got', want '$want'"
done <<EOF_CASES
# Framing: anything but no body, one plain Content-Length, or chunked last is 400 and the end.
400 EOF|${p}Transfer-Encoding: chunked, gzip\r\n\r\n${smuggle}
400 EOF|${p}Transfer-Encoding: gzip\r\n\r\n${smuggle}
400 EOF|${p}Transfer-Encoding: foo, chunked\r\n\r\n0\r\n\r\n${smuggle}
400 EOF|${p}Transfer-Encoding: gzip\r\nContent-Length: 4\r\n\r\n${smuggle}
400 EOF|${p}Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n${smuggle}
400 EOF|${p}Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n${smuggle}
400 EOF|${p}Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n${smuggle}
400 EOF|${p}Content-Length: 4\r\nContent-Length: 5\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: 4\r\nContent-Length: 4\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: 4, 4\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: +4\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: 4 4\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: 0x4\r\n\r\nabcd${smuggle}
400 EOF|${p}Content-Length: -4\r\n\r\nabcd${smuggle}
400 EOF|POST /health HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n${smuggle}
# Correct framing: the body is read past, or the connection ends before anything else is read.
405 EOF|${p}Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n${smuggle}
405 EOF|${p}Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n${smuggle}
405 EOF|${p}Content-Length: 100000\r\n\r\nabcd${smuggle}
405 200 OPEN|${p}Content-Length: 5\r\n\r\nhelloGET /health HTTP/1.1\r\nHost: x\r\n\r\n
# A decoded control character in the path, on every route.
400 EOF|GET /__custom$S/downloaded-files/k1.txt%00.html HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /downloaded-files/k1.txt%00.html HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /sdk/b/index.html%00.txt HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /static-sdk-assets/b/index.html%0a HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /projects/p/data.json%1f HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /__global/g.json%7F HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /health%00 HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /decrypt-audio%09 HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /nothing/%0d HTTP/1.1\r\nHost: x\r\n\r\n
# Host and the request target.
400 EOF|GET /health HTTP/1.1\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n
200 EOF|GET /health HTTP/1.0\r\n\r\n
200 200 OPEN|GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n
200 OPEN|GET https://localhost:$port/health HTTP/1.1\r\nHost: localhost:$port\r\n\r\n
200 OPEN|GET HTTPS://localhost:$port/health?x=1 HTTP/1.1\r\nHost: localhost:$port\r\n\r\n
400 EOF|GET health HTTP/1.1\r\nHost: x\r\n\r\n
# A Host that names no host is refused; an empty one stands for a target without an authority.
400 EOF|GET /health HTTP/1.1\r\nHost: a b/c\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: a@b\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: [::1\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: [::1]x\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: localhost:$port, x\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: x:8o\r\n\r\n
400 EOF|GET /health HTTP/1.1\r\nHost: a%zz\r\n\r\n
200 OPEN|GET /health HTTP/1.1\r\nHost: \r\n\r\n
200 OPEN|GET /health HTTP/1.1\r\nHost: 127.0.0.1:$port\r\n\r\n
200 OPEN|GET /health HTTP/1.1\r\nHost: [::1]:$port\r\n\r\n
200 OPEN|GET /health HTTP/1.1\r\nHost: [v7.a:b]\r\n\r\n
200 OPEN|GET /health HTTP/1.1\r\nHost: my-host_1.example\r\n\r\n
# A later HTTP/1 minor version is read as 1.1 (its Host rule included); empty lines before a
# request line are skipped, between pipelined requests too.
200 OPEN|GET /health HTTP/1.2\r\nHost: x\r\n\r\n
400 EOF|GET /health HTTP/1.2\r\n\r\n
400 EOF|GET /health HTTP/1.10\r\nHost: x\r\n\r\n
200 200 OPEN|\r\nGET /health HTTP/1.1\r\nHost: x\r\n\r\n\r\n\nGET /health HTTP/1.1\r\nHost: x\r\n\r\n
# A "%" without two hex digits makes no path: 400 on every route (the query is the route's).
400 EOF|GET /downloaded-files/p/f.bin%zz HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /sdk/b/index.html%2 HTTP/1.1\r\nHost: x\r\n\r\n
400 EOF|GET /health%g0 HTTP/1.1\r\nHost: x\r\n\r\n
200 OPEN|GET /health?x=%zz HTTP/1.1\r\nHost: x\r\n\r\n
414 EOF|GET /$long9k HTTP/1.1\r\nHost: x\r\n\r\n
414 EOF|GET /$long20k HTTP/1.1\r\nHost: x\r\n\r\n
431 EOF|GET /health HTTP/1.1\r\nHost: x\r\nX: $long20k\r\n\r\n
EOF_CASES

# No answer to HEAD has a body, whatever its status: curl finds no bytes past the head.
for args in "400 -H 'Host: a b'" "400 --request-target /health%zz" "400 -H 'Bad Name: x'" \
  "414 --request-target /$long9k" "431 -H 'X: $long20k'" "404 --request-target /nothing" "412 -H 'If-Match: \"x\"'"; do
  eval "set -- $args"
  want=$1
  shift
  got=$(c -I -v -o /dev/null -w '%{http_code}' "$@" "$url/health" 2>"$work/trace")
  [[ "$got" == "$want" ]] && ! grep -qi 'excess' "$work/trace" || fail "HEAD $args: $got, $(grep -i excess "$work/trace")"
done

# A client that waits for "100 Continue" before its body gets the final answer at once: this curl
# would wait a minute for it, and gives up after half of that.
got=$(c -o /dev/null -w '%{http_code}' -m 30 --expect100-timeout 60 -H 'Expect: 100-continue' -d 'a=1' "$url/health") ||
  true
[[ "$got" == 405 ]] || fail "POST with Expect: 100-continue: '$got'"

# /health has no validator: only "*" matches it.
while read -r want args; do
  eval "set -- $args"
  got=$(c -o /dev/null -w '%{http_code}' "$@" "$url/health")
  [[ "$got" == "$want" ]] || fail "/health with $args: $got, want $want"
done <<'EOF_CASES'
412 -H 'If-Match: "x"'
412 -H 'If-Match: W/"x"'
200 -H 'If-Match: *'
200 -H 'If-None-Match: "x"'
304 -H 'If-None-Match: *'
EOF_CASES

# An HTTP/1.0 request gets an HTTP/1.1 status line.
printf '%b' 'GET /health HTTP/1.0\r\n\r\n' >"$work/request"
[[ $(python3 "$here/tls_exchange.py" "$port" "$cert" "$work/request" | head -n 1) == "HTTP/1.1 200 OK" ]] ||
  fail "HTTP/1.0 status line"

# Answers given before the body was read reach a client that sends its whole body first (4 MiB:
# more than the socket buffers hold, so that the server answers while the client still sends).
printf '%b' "${p}Content-Length: 4194304\r\n\r\n" >"$work/request"
for i in $(seq 10); do
  got=$(python3 "$here/tls_exchange.py" "$port" "$cert" "$work/request" --body-mib 4 | paste -sd' ')
  [[ "$got" == "HTTP/1.1 405 Method Not Allowed EOF" ]] || fail "4 MiB POST $i: $got"
done

# ---- Headers on every answer: Date, nosniff, and the sandbox on every route but the portal's.
sandbox_routes=(
  "200 /__custom$S/downloaded-files/lesson.html"
  "404 /__custom$S/none.html"
  "200 /downloaded-files/lesson.html"
  "404 /downloaded-files/none.html"
  "200 /static-sdk-assets/b/index.html"
  "200 /projects/p/data.json"
  "404 /projects/p/none"
  "200 /__global/g.json"
  "400 /decrypt-audio"
  "403 /decrypt-audio?sid=none&p=k1.txt"
)
for row in "${sandbox_routes[@]}"; do
  read -r code path <<<"$row"
  got=$(c -o /dev/null -D "$work/h" -w '%{http_code}' "$url$path")
  [[ "$got" == "$code" ]] || fail "$path: status $got"
  csp=$(tr -d '\r' <"$work/h" | sed -n 's/^content-security-policy: //Ip')
  [[ "$csp" == sandbox* && "$csp" != *allow-same-origin* ]] || fail "$path: CSP '$csp'"
  grep -qix 'x-content-type-options: nosniff.' "$work/h" || fail "$path: no nosniff"
  grep -qi '^date: ' "$work/h" || fail "$path: no Date"
done
for path in /sdk/b/index.html /sdk/b/none.js /health /nothing; do
  c -o /dev/null -D "$work/h" "$url$path"
  ! grep -qi '^content-security-policy' "$work/h" || fail "$path: the portal's own page is sandboxed"
  grep -qix 'x-content-type-options: nosniff.' "$work/h" || fail "$path: no nosniff"
  grep -qi '^date: ' "$work/h" || fail "$path: no Date"
done
date_text=$(tr -d '\r' <"$work/h" | sed -n 's/^date: //Ip')
[[ "$date_text" =~ ^(Mon|Tue|Wed|Thu|Fri|Sat|Sun),\ [0-9]{2}\ [A-Z][a-z]{2}\ [0-9]{4}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ GMT$ ]] ||
  fail "Date '$date_text'"
(($(date -u +%s) - $(date -u -d "$date_text" +%s) < 5)) || fail "Date is not now: $date_text"

# ---- 405 names the methods; an absolute-form target serves like its origin form.
c -o /dev/null -D "$work/h" -X DELETE "$url/sdk/b/index.html"
grep -q '^HTTP/1.1 405' "$work/h" && grep -qix 'allow: GET, HEAD, OPTIONS.' "$work/h" || fail "405 without Allow"
[[ $(c --request-target "$url/sdk/b/index.html" "$url/") == '<h1>portal</h1>' ]] || fail "absolute-form target"

# ---- Validators and conditional requests, with curl.
f="$url/downloaded-files/p/f.bin"
fetch() { : >"$work/b"; c -D "$work/h" -o "$work/b" -w '%{http_code}' "$@" "$f"; }
header() { tr -d '\r' <"$work/h" | sed -n "s/^$1: //Ip"; }
[[ $(fetch) == 200 ]] || fail "plain GET"
etag=$(header etag) modified=$(header last-modified)
[[ "$etag" =~ ^\"[^\"]+\"$ ]] || fail "no strong ETag: '$etag'"
[[ $(date -u -d "$modified" +%s) == $(stat -c %Y "$S/downloaded-files/p/f.bin") ]] || fail "Last-Modified '$modified'"
earlier=$(date -u -R -d "@$(($(stat -c %Y "$S/downloaded-files/p/f.bin") - 60))" | sed 's/+0000/GMT/')
while IFS='|' read -r want args; do
  [[ -z "$want" || "$want" == '#'* ]] && continue
  eval "set -- $args"
  got=$(fetch "$@")
  size=$(stat -c %s "$work/b")
  [[ "$got $size" == "$want" ]] || fail "conditional $args: got '$got $size', want '$want'"
done <<EOF_CASES
304 0|-H 'If-None-Match: $etag'
304 0|-H 'If-None-Match: "other", $etag'
304 0|-H 'If-None-Match: W/$etag'
304 0|-H 'If-None-Match: *'
200 1000|-H 'If-None-Match: "other"'
304 0|-H 'If-Modified-Since: $modified'
200 1000|-H 'If-Modified-Since: $earlier'
200 1000|-H 'If-Modified-Since: not a date'
# If-None-Match wins over If-Modified-Since.
200 1000|-H 'If-None-Match: "other"' -H 'If-Modified-Since: $modified'
304 0|-H 'If-None-Match: $etag' -H 'Range: bytes=0-9'
200 1000|-H 'If-Match: $etag'
200 1000|-H 'If-Match: *'
412 19|-H 'If-Match: "other"'
412 19|-H 'If-Match: W/$etag'
412 19|-H 'If-Unmodified-Since: $earlier'
206 10|-H 'Range: bytes=0-9' -H 'If-Range: $etag'
206 10|-H 'Range: bytes=0-9' -H 'If-Range: $modified'
200 1000|-H 'Range: bytes=0-9' -H 'If-Range: "stale"'
200 1000|-H 'Range: bytes=0-9' -H 'If-Range: W/$etag'
200 1000|-H 'Range: bytes=0-9' -H 'If-Range: $earlier'
# A list of ranges: blanks and empty elements mean nothing; two satisfiable ranges or more are
# answered whole; what is not a range of numbers is unsatisfiable, never a server error.
206 995|-H 'Range: bytes=5-,'
206 6|-H 'Range: bytes=,0-5'
206 6|-H 'Range: bytes= 0-5'
200 1000|-H 'Range: bytes=0-1,5-9'
200 1000|-H 'Range: bytes=0-0,-1'
206 2|-H 'Range: bytes=0-1,2000-3000'
416 0|-H 'Range: bytes=2000-3000,3000-'
416 0|-H 'Range: bytes=a-b'
416 0|-H 'Range: bytes=0-1,x'
416 0|-H 'Range: bytes=0 -5'
# Ranges with numbers past 64 bits: beyond the end.
206 1000|-H 'Range: bytes=0-99999999999999999999'
416 0|-H 'Range: bytes=99999999999999999999-'
416 0|-H 'Range: bytes=99999999999999999999-99999999999999999999'
206 1000|-H 'Range: bytes=-99999999999999999999'
206 10|-H 'Range: bytes=990-99999999999999999999'
EOF_CASES
grep -qi '^content-range: bytes 0-999/1000' <(fetch -H 'Range: bytes=0-99999999999999999999' >/dev/null; cat "$work/h") ||
  fail "clamped range"
# A 304 carries the validators and no body.
fetch -H "If-None-Match: $etag" >/dev/null
[[ $(header etag) == "$etag" ]] && ! grep -qi '^content-length' "$work/h" || fail "304 head: $(cat "$work/h")"
# The same on the portal's route, with its cache header.
[[ $(c -o /dev/null -D "$work/h" -w '%{http_code}' "$url/sdk/b/index.html") == 200 ]] || fail "sdk"
sdk_etag=$(header etag)
[[ $(c -o /dev/null -w '%{http_code}' "$url/sdk/.previous-b/index.html") == 404 ]] || fail "an earlier generation served"
[[ $(c -o /dev/null -D "$work/h" -w '%{http_code}' -H "If-None-Match: $sdk_etag" "$url/sdk/b/index.html") == 304 ]] &&
  grep -qi '^cache-control: no-cache' "$work/h" || fail "sdk 304"

# A file rewritten after its ETag went out no longer matches it: same size, same second.
old_etag=$etag
head -c 1000 /dev/urandom >"$S/downloaded-files/p/f.bin.new"
touch -d "$modified" "$S/downloaded-files/p/f.bin.new"
mv "$S/downloaded-files/p/f.bin.new" "$S/downloaded-files/p/f.bin"
[[ $(fetch -H "If-None-Match: $old_etag") == 200 ]] || fail "rewritten file still matches"
[[ $(header etag) != "$old_etag" ]] || fail "rewritten file keeps its ETag"
[[ $(fetch -H 'Range: bytes=0-9' -H "If-Range: $old_etag") == 200 ]] && cmp -s "$work/b" "$S/downloaded-files/p/f.bin" ||
  fail "a stale If-Range spliced two versions"
[[ $(fetch -H "If-Match: $old_etag") == 412 ]] || fail "If-Match of the old version"

# ---- /decrypt-audio: its bytes depend on the session too, so it sends no validators and a
# conditional request cannot turn into a 304 or a splice.
key=000102030405060708090a0b0c0d0e0f iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
{ printf 'ID3\x03'; head -c 3000 /dev/urandom; } >"$work/plain.mp3"
openssl enc -aes-128-ctr -K $key -iv $iv -in "$work/plain.mp3" -out "$S/downloaded-files/song.enc"
sid=$(ask "{\"action\":\"INIT_STREAM\",\"payload\":{\"assetId\":\"a1\",\"keyHex\":\"$key\",\"ivHex\":\"$iv\"}}" | jq -r .streamId)
audio="$url/decrypt-audio?sid=$sid&p=song.enc"
[[ $(c -D "$work/h" -o "$work/b" -w '%{http_code}' "$audio") == 200 ]] && cmp -s "$work/b" "$work/plain.mp3" || fail "audio"
! grep -qiE '^(etag|last-modified):' "$work/h" || fail "validators on /decrypt-audio"
grep -qi '^content-security-policy: sandbox' "$work/h" && grep -qi '^date: ' "$work/h" || fail "audio headers"
[[ $(c -o /dev/null -w '%{http_code}' -H 'If-None-Match: "x"' "$audio") == 200 ]] || fail "audio If-None-Match"
[[ $(c -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $(date -u -R | sed 's/+0000/GMT/')" "$audio") == 200 ]] ||
  fail "audio If-Modified-Since"
[[ $(c -o "$work/b" -w '%{http_code}' -H 'Range: bytes=0-9' -H 'If-Range: "x"' "$audio") == 200 ]] || fail "audio If-Range"
[[ $(c -D "$work/h" -o "$work/b" -w '%{http_code}' -H 'Range: bytes=3000-99999999999999999999' "$audio") == 206 ]] &&
  cmp -s "$work/b" <(tail -c +3001 "$work/plain.mp3") || fail "audio range past 64 bits"
[[ $(c -o /dev/null -w '%{http_code}' "$url/decrypt-audio?sid=$sid&p=song.enc%00.txt") == 400 ]] || fail "audio NUL in p"

# ---- TLS: 1.3 only, ALPN http/1.1.
tls() { timeout 10 openssl s_client -connect "127.0.0.1:$port" -servername localhost -CAfile "$cert" "$@" </dev/null 2>&1 || true; }
got=$(tls -tls1_3 -alpn http/1.1)
grep -q 'New, TLSv1.3' <<<"$got" && grep -q 'Verify return code: 0 (ok)' <<<"$got" || fail "TLS 1.3: $got"
grep -q '^ALPN protocol: http/1.1' <<<"$got" || fail "ALPN http/1.1: $got"
grep -q '^ALPN protocol: http/1.1' <<<"$(tls -alpn h2,http/1.1)" || fail "ALPN among h2"
grep -q 'New, TLSv1.3' <<<"$(tls)" || fail "TLS without ALPN"
got=$(tls -alpn h2)
! grep -q 'New, TLSv1' <<<"$got" && grep -q 'no application protocol' <<<"$got" || fail "ALPN h2 only: $got"
for old in -tls1_2 -tls1_1; do
  got=$(tls $old)
  ! grep -q 'New, TLSv1' <<<"$got" || fail "$old accepted: $got"
done
[[ $(c -o /dev/null -w '%{http_version} %{http_code}' "$url/health") == "1.1 200" ]] || fail "curl's HTTP version"
echo "server conformance: ok"
