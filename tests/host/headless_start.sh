# A start without a display leaves today's encrypted log part, readable by velquin-logs and by
# the openssl command line; a damaged part keeps its bytes and the next start appends after them.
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

# One record a line, each sealed on its own.
cli=$(while read -r record; do
  printf %s "$record" | openssl enc -d -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -a -A
done <"$part")
[[ "$cli" == "$text" ]] || fail "openssl decrypts to something else: $cli"

# Cut the part in the middle of a block: the next start appends after the damaged record, which
# costs only itself; the reader prints the new text and names the damage.
truncate -s 37 "$part"
damaged=$(cat "$part")
"$VELQUIN" --headless </dev/null >/dev/null
status=0
after=$("$VELQUIN_LOGS" "$part" 2>"$work/reader-err") || status=$?
[[ $(grep -c 'Initializing\.\.\.' <<<"$after") == 1 ]] || fail "the next start's text is not readable: $after"
[[ $status == 1 ]] && grep -q 'cannot decrypt 1 record' "$work/reader-err" ||
  fail "the damaged record was not reported ($status): $(cat "$work/reader-err")"
[[ $(head -c 37 "$part") == "$damaged" ]] || fail "the damaged record was rewritten"
echo "headless start: ok"
