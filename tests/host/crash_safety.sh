# A client killed in the middle of a stream of SAVEs leaves every record readable.
source "$(dirname "$0")/lib.sh"

fifo="$work/requests"
mkfifo "$fifo"
"$VELQUIN" --headless <"$fifo" >"$work/answers" &
client=$!
# One writer streams saves until the pipe breaks; the test kills the client once enough of
# them were answered (or after a bounded wait on a slow machine) so the kill lands mid-stream.
awk 'BEGIN { t = sprintf("%1024s", ""); gsub(/ /, "x", t);
             for (i = 1; i <= 400000; i++)
               printf "{\"id\":%d,\"args\":[{\"action\":\"SAVE\",\"path\":\"projects/p1/r%d\",\"payload\":{\"n\":%d,\"text\":\"%s\"}}]}\n", i, i % 25, i, t }' \
  >"$fifo" 2>/dev/null &
writer=$!
for _ in $(seq 1 400); do
  (($(grep -c '"result"' "$work/answers") > 300)) && break
  sleep 0.1
done
kill -KILL "$client"
wait "$client" 2>/dev/null || true
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
saved=$(grep -c '"result"' "$work/answers")
((saved >= 25)) || fail "the client answered only $saved saves"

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
