# The bridge driven from a script through `velquin --headless`: records saved, read, listed,
# batch-read, deleted and cleared, and hostile keys kept inside their namespace directory.
source "$(dirname "$0")/lib.sh"

# Runs the request lines given on standard input; prints the answer lines sorted by id.
bridge() { "$VELQUIN" --headless | jq -c 'select(.id != null)' | jq -sc 'sort_by(.id)[]'; }
answer() { jq -c "select(.id == $1) | if has(\"result\") then .result else {rejected: .error} end" <<<"$answers"; }
expect() { # id, expected answer (compact JSON)
  local got
  got=$(answer "$1")
  [[ "$got" == "$2" ]] || fail "request $1: expected $2, got $got"
}

answers=$(bridge <<'EOF_REQ'
{"id":1,"args":[{"action":"SAVE","namespace":"projects","projectId":"p1","key":"lessons/intro","payload":{"title":"Intro","pages":[1,2]},"etag":"v1"}]}
EOF_REQ
)
first=$(bridge <<<'{"id":2,"args":[{"action":"READ","path":"projects/p1/lessons/intro"}]}')
created=$(jq -r '.result.createdAt' <<<"$first")
[[ "$created" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}([0-9]{3})?Z$ ]] ||
  fail "createdAt not in UTC ISO form: $created"

# A record file is base64 AES-256-CBC of the record's JSON, keys in their fixed order.
record="$support/projects/p1/lessons/intro.enc"
keys=$(openssl enc -d -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -a -A -in "$record" | jq -c 'keys_unsorted')
[[ "$keys" == '["createdAt","updatedAt","etag","data"]' ]] || fail "record keys: $keys"

sleep 0.01  # so that updatedAt can differ from createdAt
answers=$(bridge <<'EOF_REQ'
{"id":3,"args":[{"action":"SAVE","path":"projects/p1/lessons/intro","payload":"second"}]}
{"id":4,"args":[{"action":"SAVE","namespace":"projects","projectId":"p1","key":"lessons/chapter 1.final","payload":2}]}
{"id":5,"args":[{"action":"SAVE","namespace":"projects","projectId":"..","key":"../../../escape","payload":3}]}
{"id":6,"args":[{"action":"SAVE","path":"__global/%2e%2e/%2E%2E/up","payload":4}]}
{"id":7,"args":[{"action":"SAVE","namespace":"__global","key":"/etc/absolute","payload":5}]}
EOF_REQ
)
answers=$(bridge <<'EOF_REQ'
{"id":10,"args":[{"action":"READ","namespace":"projects","projectId":"p1","key":"lessons/intro"}]}
{"id":11,"args":[{"action":"LIST","namespace":"projects","projectId":"p1","key":"lessons"}]}
{"id":12,"args":[{"action":"BATCH_READ","reads":[{"path":"projects/p1/lessons/chapter 1.final"},42,{"path":"projects/p1/none"}]}]}
{"id":13,"args":[{"action":"DELETE","path":"projects/p1/lessons/chapter 1.final"}]}
{"id":14,"args":[{"action":"READ","path":"projects/p1/lessons/chapter 1.final"}]}
{"id":15,"args":["{\"action\":\"READ\",\"path\":\"__global/etc/absolute\"}"]}
{"id":16,"args":[{"action":"CLEAR_PROJECT","payload":""}]}
{"id":17,"args":[{"action":"READ","namespace":"projects","projectId":"p1","key":5}]}
EOF_REQ
)
[[ $(answer 10 | jq -r .createdAt) == "$created" ]] || fail "createdAt changed: $(answer 10)"
[[ $(answer 10 | jq -c '[.data, has("etag")]') == '["second",false]' ]] || fail "second save: $(answer 10)"
[[ $(answer 11 | jq -c 'sort') == '["chapter_1_final","intro"]' ]] || fail "LIST: $(answer 11)"
[[ $(answer 12 | jq -c '[.[0].data, .[1], .[2]]') == '[2,null,null]' ]] || fail "BATCH_READ: $(answer 12)"
expect 13 null
expect 14 null
[[ $(answer 15 | jq -c .data) == 5 ]] || fail "JSON text form: $(answer 15)"
expect 16 '{"success":false,"error":"Missing projectId"}'
[[ $(answer 17) == '{"rejected":"Invalid message: \"key\" must be a text, not a number"}' ]] || fail "numeric key: $(answer 17)"

# Every record file stayed inside its namespace directory.
while IFS= read -r file; do
  case "${file#"$support"/}" in
    projects/*|__global/*) ;;
    *) fail "record outside its namespace: $file" ;;
  esac
done < <(find "$XDG_DATA_HOME" "$TMPDIR" "$HOME" -name '*.enc')
[[ -f "$support/projects/__/__/__/__/escape.enc" ]] || fail "climbing key not kept below projects/"

answers=$(bridge <<<'{"id":20,"args":[{"action":"CLEAR_PROJECT","payload":"p1"}]}')
expect 20 '{"success":true}'
[[ ! -e "$support/projects/p1" ]] || fail "CLEAR_PROJECT left projects/p1"
"$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -q 'Bridge \[INF\] CLEAR_PROJECT: wiped all data for project=p1' ||
  fail "no CLEAR_PROJECT log line"

# Lines that are not requests are answered with a null id; the mode goes on.
out=$(printf '%s\n' 'not json' '{"id":1}' '{"id":2,"args":[]}' | "$VELQUIN" --headless | tail -n +2)
[[ $(jq -sc '[.[] | select(has("id")) | [.id, has("error")]] | sort' <<<"$out") == '[[null,true],[null,true],[2,false]]' ]] ||
  fail "bad lines: $out"
# Nesting far too deep (100,000 levels, then another key) is refused, as a line and as the text
# form of a message inside one; the client goes on answering.
out=$(python3 -c '
d = 100000
print("{\"id\":1,\"args\":[{\"action\":\"SAVE\",\"path\":\"__global/deep\",\"payload\":" + "[" * d + "]" * d + ",\"etag\":\"e\"}]}")
text = "{\\\"action\\\":\\\"SAVE\\\",\\\"payload\\\":" + "[" * d + "]" * d + ",\\\"x\\\":1}"
print("{\"id\":2,\"args\":[\"" + text + "\"]}")
print("{\"id\":3,\"args\":[{\"action\":\"READ\",\"path\":\"__global/deep\"}]}")
' | "$VELQUIN" --headless)
[[ $(jq -c 'select(.id == null and has("error")) | .error' <<<"$out") == '"Not JSON: JSON nested deeper than 512 levels"' ]] ||
  fail "deep line: $(cut -c1-300 <<<"$out")"
[[ $(jq -c 'select(.id == 2) | .error' <<<"$out") == '"FormatException: JSON nested deeper than 512 levels"' ]] ||
  fail "deep message text: $(cut -c1-300 <<<"$out")"
[[ $(jq -c 'select(.id == 3) | .result' <<<"$out") == null ]] || fail "deep line saved something"
# A long line that is not JSON is answered with its beginning and its length, not echoed whole;
# a long request is served, also when it is the last line and has no line feed.
out=$(python3 -c '
import sys
sys.stdout.write("n" * 3000000 + "\n")
sys.stdout.write("{\"id\":4,\"args\":[{\"action\":\"SAVE\",\"path\":\"__global/long\",\"payload\":\"" + "é" * 1000000 + "\"}]}\n")
sys.stdout.write("{\"id\":5,\"args\":[{\"action\":\"READ\",\"path\":\"__global/long\"}]}")
' | "$VELQUIN" --headless)
error=$(jq -r 'select(.id == null and has("error")) | .error' <<<"$out")
[[ $error == "Not JSON: nnnn"*"… (3000000 bytes)" && ${#error} -lt 400 ]] || fail "long line: $(cut -c1-300 <<<"$error")"
[[ $(jq -c 'select(.id == 5) | .result.data | length' <<<"$out") == 1000000 ]] || fail "long request: $(cut -c1-300 <<<"$out")"
echo "headless bridge: ok"
