# A client killed in the middle of a stream of SAVEs leaves every record readable.
source "$(dirname "$0")/lib.sh"

payload=$(printf 'x%.0s' $(seq 1024))
fifo="$work/requests"
mkfifo "$fifo"
"$VELQUIN" --headless <"$fifo" >"$work/answers" &
client=$!
exec 3>"$fifo"
for i in $(seq 1 400000); do
  printf '{"id":%d,"args":[{"action":"SAVE","path":"projects/p1/r%d","payload":{"n":%d,"text":"%s"}}]}\n' \
    "$i" $((i % 25)) "$i" "$payload" >&3
  if ((i % 200 == 0)) && (($(grep -c '"result"' "$work/answers") > 1500)); then
    kill -KILL "$client"
    break
  fi
done 2>/dev/null
exec 3>&-
wait "$client" 2>/dev/null || true
saved=$(grep -c '"result"' "$work/answers")
((saved > 1500)) || fail "the client answered only $saved saves"

# Read everything back through a fresh client.
files=$(find "$support/projects/p1" -name '*.enc' | wc -l)
reads=$(for i in $(seq 0 24); do printf '{"path":"projects/p1/r%d"},' "$i"; done)
result=$(printf '{"id":1,"args":[{"action":"BATCH_READ","reads":[%s]}]}\n' "${reads%,}" |
  "$VELQUIN" --headless | jq -c 'select(.id == 1) | .result | map(.data.n != null)')
[[ "$result" == "[$(printf 'true,%.0s' $(seq 25) | sed 's/,$//')]" ]] || fail "unreadable records after the kill: $result"
for f in "$support"/projects/p1/*.enc; do
  openssl enc -d -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -a -A -in "$f" | jq -e .data.n >/dev/null ||
    fail "damaged record $f"
done
echo "crash safety: killed after $saved answered saves; $files records, all readable"
