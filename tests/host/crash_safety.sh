# A client killed in the middle of a stream of SAVEs leaves every record readable.
source "$(dirname "$0")/lib.sh"

start_headless 5 "$work/answers"
# One writer streams saves until the pipe breaks; the test kills the client once enough of
# them were answered (or after a bounded wait on a slow machine) so the kill lands mid-stream.
awk 'BEGIN { t = sprintf("%1024s", ""); gsub(/ /, "x", t);
             for (i = 1; i <= 400000; i++)
               printf "{\"id\":%d,\"args\":[{\"action\":\"SAVE\",\"path\":\"projects/p1/r%d\",\"payload\":{\"n\":%d,\"text\":\"%s\"}}]}\n", i, i % 25, i, t }' \
  >&5 2>/dev/null &
writer=$!
exec 5>&-  # the writer's alone: the client's input ends with it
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
saves="killed after $saved answered saves; $files records, all readable"

# Killed in the middle of a download and of an unpacking: every name holds a whole file, the old
# one; the next start removes the temporaries beside them.
start_test_server
mkdir -p "$work/dl" "$work/dest"
echo old >"$work/dl/file.bin"
echo old >"$work/dest/a.txt"
python3 - "$work/big.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a.txt", "new")
    for i in range(6000):
        z.writestr(f"assets/f{i}.js", "x" * 2000)
PY
# kill_when REQUEST GLOB: sends the request to a fresh client and kills it once GLOB names a file.
kill_when() {
  local caught=no
  start_headless 4 /dev/null
  echo "$1" >&4
  for _ in $(seq 1500); do
    if compgen -G "$2" >/dev/null; then caught=yes; break; fi
    sleep 0.01
  done
  kill -KILL "$client"
  wait "$client" 2>/dev/null || true
  exec 4>&-
  [[ $caught == yes ]] || fail "never saw $2"
}
kill_when "{\"id\":1,\"args\":[{\"action\":\"DOWNLOAD_TO_PATH\",\"payload\":{\"url\":\"$base/stall\",\"destPath\":\"$work/dl/file.bin\"}}]}" \
  "$work/dl/.file.bin.part-*"
[[ $(cat "$work/dl/file.bin") == old ]] || fail "a killed download damaged the file: $(head -c 20 "$work/dl/file.bin")"
kill_when "{\"id\":1,\"args\":[{\"action\":\"EXTRACT_ZIP\",\"payload\":{\"zipPath\":\"$work/big.zip\",\"destDir\":\"$work/dest\"}}]}" \
  "$work/.dest.part-*/assets/f1*.js"
[[ $(cat "$work/dest/a.txt") == old && $(ls "$work/dest") == a.txt ]] ||
  fail "a killed extraction damaged the destination: $(ls "$work/dest" | head)"
"$VELQUIN" --headless </dev/null >/dev/null
left=$(find "$work/dl" "$work" -maxdepth 1 -name '.*.part-*')
[[ -z "$left" ]] || fail "temporaries left after the next start: $left"
echo "crash safety: $saves; killed download and extraction left the old files"
