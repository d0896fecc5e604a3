# Stream sessions and /decrypt-audio: files encrypted with the openssl command line come back as
# exactly their plaintext for any range; sessions come and go through the bridge.
source "$(dirname "$0")/lib.sh"

start_headless 7
trap 'exec 7>&-; wait $client 2>/dev/null; rm -rf "$work"' EXIT
wait_until -t 5 -p "$client" test -s "$work/out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
cert="$support/tls/localhost.crt"
# Sends one request line and prints its answer (runs in a subshell: the id comes from the clock).
ask() {
  local n
  n=$(date +%s%N)
  jq -cn --argjson id "$n" --argjson m "$1" '{id: $id, args: [$m]}' >&7
  for _ in $(seq 200); do
    line=$(jq -c "select(.id == $n)" "$work/out" 2>/dev/null)
    [[ -n "$line" ]] && { jq -c '.result // {rejected: .error}' <<<"$line"; return; }
    sleep 0.02
  done
  fail "no answer to $1"
}

key128=000102030405060708090a0b0c0d0e0f
key256=${key128}${key128}
iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
mkdir -p "$support/downloaded-files/a"
{ printf 'ID3\x03'; head -c 300000 /dev/urandom; } >"$work/plain.mp3"
openssl enc -aes-128-ctr -K $key128 -iv $iv -in "$work/plain.mp3" -out "$support/downloaded-files/a/song.mp3.enc"
{ printf '\0\0\0\x18ftypM4A '; head -c 70000 /dev/urandom; } >"$work/plain.m4a"
openssl enc -aes-256-ctr -K $key256 -iv $iv -in "$work/plain.m4a" -out "$support/downloaded-files/a/b.m4a.enc"

s128=$(ask "{\"action\":\"INIT_STREAM\",\"payload\":{\"assetId\":\"a1\",\"keyHex\":\"$key128\",\"ivHex\":\"$iv\"}}" | jq -r .streamId)
[[ "$s128" =~ ^a1_[0-9]{13}$ ]] || fail "stream id $s128"
sleep 0.002
s256=$(ask "{\"action\":\"INIT_STREAM\",\"payload\":{\"assetId\":\"a2\",\"keyHex\":\"$key256\",\"ivHex\":\"$iv\"}}" | jq -r .streamId)

get() { curl -s --cacert "$cert" -D "$work/h" -o "$work/b" "$@"; head -n 1 "$work/h" | cut -d' ' -f2; }
check_range() { # sid, file, plaintext, range
  local size=$(stat -c %s "$3") code start end
  code=$(get -H "Range: bytes=$4" "$url/decrypt-audio?sid=$1&p=$2")
  [[ $code == 206 ]] || fail "range $4 of $2: status $code"
  read -r start end < <(grep -i '^content-range' "$work/h" | sed -E 's/.*bytes ([0-9]+)-([0-9]+)\/.*/\1 \2/')
  cmp -s "$work/b" <(tail -c +$((start + 1)) "$3" | head -c $((end - start + 1))) || fail "range $4 of $2 differs"
}
code=$(get "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc")
[[ $code == 200 ]] && cmp -s "$work/b" "$work/plain.mp3" || fail "whole file"
grep -qi '^content-type: audio/mpeg' "$work/h" || fail "mp3 not sniffed"
for r in 5-20 16- 0-0 -100 -999999 100000-270000 262139-262150 299990-; do check_range "$s128" a/song.mp3.enc "$work/plain.mp3" "$r"; done
code=$(get "$url/decrypt-audio?sid=$s256&p=a%2Fb.m4a.enc")
[[ $code == 200 ]] && cmp -s "$work/b" "$work/plain.m4a" || fail "AES-256 file"
grep -qi '^content-type: audio/mp4' "$work/h" || fail "m4a not sniffed"
check_range "$s256" a/b.m4a.enc "$work/plain.m4a" 12345-54321

[[ $(get -H 'Range: bytes=x-10' "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc") == 416 ]] || fail "x-10"
[[ $(get -H 'Range: bytes=10-5' "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc") == 416 ]] || fail "10-5"
[[ $(get -H 'Range: bytes=0-1,5-9' "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc") == 200 ]] || fail "three parts"
[[ $(get "$url/decrypt-audio?p=a/b.m4a") == 400 ]] && grep -q 'Missing sid or p' "$work/b" || fail "no sid"
[[ $(get "$url/decrypt-audio?sid=nope&p=a/b.m4a") == 403 ]] && grep -q 'No decryption session' "$work/b" || fail "unknown sid"
[[ $(get "$url/decrypt-audio?sid=$s128&p=a/none") == 404 ]] && grep -q 'Encrypted file not found' "$work/b" || fail "no file"
[[ $(get "$url/decrypt-audio?sid=$s128&p=..%2F..%2Ftls%2Flocalhost.key") == 404 ]] || fail "climbing p"

# DECRYPT_SEGMENT against the openssl command line; segment counters.
seg=$(head -c 17 /dev/urandom | base64)
want=$(base64 -d <<<"$seg" | openssl enc -aes-128-ctr -K $key128 -iv $iv | base64)
got=$(ask "{\"action\":\"DECRYPT_SEGMENT\",\"payload\":{\"streamId\":\"$s128\",\"encryptedData\":\"$seg\"}}")
[[ $(jq -r .data <<<"$got") == "$want" ]] || fail "DECRYPT_SEGMENT: $got"
want=$(base64 -d <<<"$seg" | openssl enc -aes-128-ctr -K $key128 -iv f0f1f2f3f4f5f6f70000000000000007 | base64)
got=$(ask "{\"action\":\"DECRYPT_SEGMENT\",\"payload\":{\"streamId\":\"$s128\",\"encryptedData\":\"$seg\",\"segmentIndex\":7}}")
[[ $(jq -r .data <<<"$got") == "$want" ]] || fail "segment 7: $got"
cp "$support/downloaded-files/a/song.mp3.enc" "$support/downloaded-files/a/x___7.ts"
got=$(ask "{\"action\":\"FETCH_DECRYPTED_SEGMENT\",\"payload\":{\"streamId\":\"$s128\",\"url\":\"$url/downloaded-files/a/x___7.ts?t=1\"}}")
want=$(openssl enc -aes-128-ctr -K $key128 -iv f0f1f2f3f4f5f6f70000000000000007 -in "$support/downloaded-files/a/x___7.ts" | base64 -w0)
[[ $(jq -r .data <<<"$got") == "$want" ]] || fail "FETCH_DECRYPTED_SEGMENT"
[[ $(ask "{\"action\":\"DECRYPT_SEGMENT\",\"payload\":{\"streamId\":\"$s128\",\"encryptedData\":\"\"}}") == '{"success":true,"data":""}' ]] || fail "empty"

# Disposing during playback: the running response completes; the next request is refused.
curl -s --cacert "$cert" --limit-rate 100k -o "$work/slow" "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc" 7>&- &
slow=$!
sleep 0.3
[[ $(ask "{\"action\":\"DISPOSE_STREAM\",\"payload\":{\"streamId\":\"$s128\"}}") == '{"success":true}' ]] || fail "dispose"
wait $slow
cmp -s "$work/slow" "$work/plain.mp3" || fail "playback cut by DISPOSE_STREAM"
[[ $(get "$url/decrypt-audio?sid=$s128&p=a/song.mp3.enc") == 403 ]] || fail "disposed session still serves"
[[ $(ask "{\"action\":\"DECRYPT_SEGMENT\",\"payload\":{\"streamId\":\"$s128\",\"encryptedData\":\"\"}}") == "{\"success\":false,\"error\":\"Stream session not found: $s128\"}" ]] || fail "disposed"
echo "decrypt audio: ok"
