# A start without a display leaves today's encrypted log part, readable by velquin-logs and by
# the openssl command line; a damaged part is replaced on the next start.
source "$(dirname "$0")/lib.sh"

out=$("$VELQUIN" --headless </dev/null)
first=$(head -n 1 <<<"$out")
[[ "$first" =~ ^\{\"event\":\"started\",\"localServerUrl\":\"https://localhost:[0-9]+\",\"supportDir\":\"$support\"\}$ ]] ||
  fail "unexpected first line: $first"

part="$logdir/$(date +%y%m%d)/a1.bin"
[[ -s "$part" ]] || fail "no log part at $part"
text=$("$VELQUIN_LOGS" "$logdir")
grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} Crypto \[OK \] Initialized \(OpenSSL [0-9.]+\)$' <<<"$text" ||
  fail "no Initialized line in: $text"
[[ "$("$VELQUIN_LOGS" "$part")" == "$text" ]] || fail "reading the part alone differs from the directory"

cli=$(openssl enc -d -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -a -A -in "$part")
[[ "$cli" == "$text" ]] || fail "openssl decrypts to something else: $cli"

# Cut the part in the middle of a block: the next start writes fresh text in its place.
truncate -s 37 "$part"
"$VELQUIN" --headless </dev/null >/dev/null
after=$("$VELQUIN_LOGS" "$part")
[[ $(grep -c 'Initializing\.\.\.' <<<"$after") == 1 ]] || fail "damaged part not replaced: $after"
echo "headless start: ok"
