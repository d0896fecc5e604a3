# Device facts and system commands through `velquin --headless`: the per-application device id,
# the facts' keys and types, uptime, addresses, free space, EXIT_APP in a child client, commands,
# detached children, URL launching through a handler of a temporary XDG tree, and a bridge and
# loopback server that keep answering while a long command runs.
source "$(dirname "$0")/../host/lib.sh"

# Runs the request lines given on standard input; prints the answer lines sorted by id.
bridge() { "$VELQUIN" --headless | jq -c 'select(.id != null)' | jq -sc 'sort_by(.id)[]'; }
answer() { jq -c "select(.id == $1) | if has(\"result\") then .result else {rejected: .error} end" <<<"$answers"; }
expect() { # id, expected answer (compact JSON)
  local got
  got=$(answer "$1")
  [[ "$got" == "$2" ]] || fail "request $1: expected $2, got $got"
}

# A machine id of our own: the test machine may have none.
raw_id=0123456789abcdef0123456789abcdef
printf '%s\n' "$raw_id" >"$work/machine-id"
export VELQUIN_MACHINE_ID_FILE="$work/machine-id"

# 1. Facts.
facts='{"id":1,"args":[{"action":"GET_DEVICE_ID"}]}
{"id":2,"args":[{"action":"GET_DEVICE_INFO"}]}
{"id":3,"args":[{"action":"GET_DEVICE_TYPE"}]}
{"id":4,"args":[{"action":"GET_APP_VERSION"}]}
{"id":5,"args":[{"action":"GET_BUILD_NUMBER"}]}
{"id":6,"args":[{"action":"GET_NETWORK_ADDRESSES"}]}
{"id":7,"args":[{"action":"GET_AVAILABLE_STORAGE_MB"}]}
{"id":8,"args":[{"action":"GET_FIXED_PROJECT_ID"}]}'
answers=$(bridge <<<"$facts")
first_id=$(answer 1)
[[ $first_id =~ ^\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\"$ ]] || fail "device id: $first_id"
[[ ${first_id//-/} != "\"$raw_id\"" ]] || fail "the raw machine id reached the page"
answers=$(bridge <<<"$facts")
[[ $(answer 1) == "$first_id" ]] || fail "device id changed between runs: $first_id, $(answer 1)"
types=$(answer 2 | jq -c '[to_entries[] | [.key, (.value | type)]] | sort')
want='[["activeCPUs","number"],["arch","string"],["computerName","string"],["cpuFrequency","number"],["hostName","string"],["kernelVersion","string"],["majorVersion","number"],["memorySize","number"],["minorVersion","number"],["model","string"],["modelName","string"],["osRelease","string"],["patchVersion","number"],["platform","string"],["systemGUID","string"]]'
[[ $types == "$want" ]] || fail "device info keys: $types"
[[ $(answer 2 | jq -r .platform) == linux ]] || fail "platform: $(answer 2)"
[[ $(answer 2 | jq -c .systemGUID) == "$first_id" ]] || fail "systemGUID differs from the device id"
[[ $(answer 2 | jq '[.activeCPUs, .memorySize, .majorVersion] | map(. == floor) | all') == true ]] ||
  fail "integers: $(answer 2)"
expect 3 '"desktop"'
[[ $(answer 4) =~ ^\"[^\"]+\"$ && $(answer 5) =~ ^\"[^\"]+\"$ ]] || fail "version $(answer 4), build $(answer 5)"
addresses=$(answer 6)
[[ $(jq 'type' <<<"$addresses") == '"array"' ]] || fail "addresses: $addresses"
jq -e 'all(.[]; (.interface | type) == "string" and (.type == "IPv4" or .type == "IPv6"))' <<<"$addresses" >/dev/null ||
  fail "address entries: $addresses"
jq -e 'any(.[]; .address == "127.0.0.1" or .address == "::1" or (.address | test("^fe[89ab]"; "i"))) | not' \
  <<<"$addresses" >/dev/null || fail "loopback or link-local address listed: $addresses"
[[ $(answer 7) =~ ^[0-9]+$ ]] || fail "free space: $(answer 7)"

# Without a machine id the device id fails, and the facts leave systemGUID out.
rm "$work/machine-id"
answers=$(bridge <<<"$facts")
expect 1 '{"rejected":"Failed to retrieve device ID on linux"}'
[[ $(answer 2 | jq 'has("systemGUID")') == false ]] || fail "systemGUID without a machine id"
# A home that cannot be measured: the host's channel answers -1. It lies below a file, so that
# nothing the client starts (GLib's settings cache, made on demand) can create it.
touch "$work/not-a-folder"
answers=$(HOME="$work/not-a-folder/home" bridge <<<'{"id":7,"args":[{"action":"GET_AVAILABLE_STORAGE_MB"}]}')
expect 7 -1

# 2. Commands, spawning, system-UI requests, URL launching.
mkdir -p "$work/bin" "$XDG_DATA_HOME/applications" "$work/config"
export XDG_CONFIG_HOME="$work/config"
cat >"$work/bin/mail-handler" <<EOF_HANDLER
#!/bin/sh
printf '%s\n' "\$1" >>"$work/launched"
EOF_HANDLER
chmod +x "$work/bin/mail-handler"
cat >"$XDG_DATA_HOME/applications/velquin-test-mail.desktop" <<EOF_DESKTOP
[Desktop Entry]
Type=Application
Name=Velquin test mail handler
Exec=$work/bin/mail-handler %u
MimeType=x-scheme-handler/mailto;
NoDisplay=true
EOF_DESKTOP
printf '[Default Applications]\nx-scheme-handler/mailto=velquin-test-mail.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

answers=$(bridge <<EOF_REQ
{"id":1,"args":[{"action":"RUN_COMMAND","payload":{"command":"sh","args":["-c","echo out; echo err >&2; exit 2"]}}]}
{"id":2,"args":[{"action":"RUN_COMMAND","payload":{"command":"velquin-no-such-program"}}]}
{"id":4,"args":[{"action":"SPAWN_DETACHED_PROCESS","payload":{"exePath":"$work/bin"}}]}
{"id":5,"args":[{"action":"SPAWN_DETACHED_PROCESS","payload":{"exePath":"/bin/sleep","args":["30"]}}]}
{"id":6,"args":[{"action":"LAUNCH_URL","payload":{"url":"mailto:someone@example.com","mode":"inAppWebView"}}]}
{"id":7,"args":[{"action":"LAUNCH_URL","payload":{"url":"mailto:someone@example.com?subject=hi","mode":"externalApplication"}}]}
{"id":8,"args":[{"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"manual"}}]}
{"id":9,"args":[{"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"immersive","overlays":["top"]}}]}
{"id":10,"args":[{"action":"SET_FULLSCREEN","payload":{"enabled":true}}]}
{"id":11,"args":[{"action":"ENABLE_WAKELOCK"}]}
{"id":12,"args":[{"action":"GET_SAFE_AREA_INSETS"}]}
EOF_REQ
)
expect 1 '{"success":true,"exitCode":2,"stdout":"out\n","stderr":"err\n"}'
expect 2 '{"success":false,"error":"velquin-no-such-program: No such file or directory"}'
expect 4 "{\"success\":false,\"error\":\"Executable not found: $work/bin\"}"
child=$(answer 5 | jq -r .pid)
trap 'kill "$child" 2>/dev/null || true; rm -rf "$work"' EXIT  # the child outlives the client, not the test
[[ $(answer 5 | jq -c .success) == true && $child =~ ^[0-9]+$ ]] || fail "spawn: $(answer 5)"
expect 6 '{"success":false,"error":"To use an in-app web view, you must provide an http(s) URL."}'
expect 7 '{"success":true}'
[[ $(answer 8 | jq -c .success) == false && -n $(answer 8 | jq -r .error) ]] || fail "manual without overlays: $(answer 8)"
expect 9 '{"success":true}'
expect 10 '{"success":false}'
expect 11 '{"success":false}'  # no display to keep awake
expect 12 '{"top":0,"bottom":0,"left":0,"right":0}'
for _ in $(seq 100); do [[ -s "$work/launched" ]] && break; sleep 0.1; done
[[ $(cat "$work/launched" 2>/dev/null) == 'mailto:someone@example.com?subject=hi' ]] ||
  fail "the mail handler got: $(cat "$work/launched" 2>/dev/null)"
# The client has ended; its detached child runs on, in a session of its own, holding only
# /dev/null as its standard streams.
kill -0 "$child" 2>/dev/null || fail "the detached child ended with the client"
held=$(cd "/proc/$child/fd" && for fd in *; do printf '%s=%s ' "$fd" "$(readlink "$fd")"; done)
session=$(sed 's/.*) //' "/proc/$child/stat" | cut -d' ' -f4)
kill "$child"
[[ $session == "$child" ]] || fail "the detached child is in session $session, not its own"
[[ $held == '0=/dev/null 1=/dev/null 2=/dev/null ' ]] || fail "the detached child holds: $held"
text=$("$VELQUIN_LOGS" "$logdir" 2>/dev/null)
grep -q 'Bridge \[ERR\] RUN_COMMAND: velquin-no-such-program: No such file or directory' <<<"$text" ||
  fail "no RUN_COMMAND error line"
grep -q 'Wakelock \[WRN\] wakelock_channel not available on this platform' <<<"$text" || fail "no wakelock line"

# 10 MB of output, reduced to its shape as it arrives: the first 8 MiB are kept, and the answer
# says the output was cut (an ordinary answer, as id 1 above, has no such key).
big=$("$VELQUIN" --headless <<<'{"id":3,"args":[{"action":"RUN_COMMAND","payload":{"command":"sh","args":["-c","head -c 10485760 /dev/zero | tr \\\\0 a; echo done >&2"]}}]}' |
  jq -c 'select(.id == 3) | .result | [.success, .exitCode, (.stdout | length), (.stdout | test("^a*$")), .stderr, .truncated]')
[[ $big == '[true,0,8388608,true,"done\n",true]' ]] || fail "10 MB of output: $big"

# 3. EXIT_APP in a child client whose input stays open: the answer, then the end.
exit_client() { # payload; sets $status and $out, the input held open for up to 20 s
  local fifo="$work/exit-in" start
  rm -f "$fifo" && mkfifo "$fifo"
  start=$(date +%s%N)
  "$VELQUIN" --headless <"$fifo" >"$work/exit-out" 2>"$work/exit-err" &
  local pid=$!
  exec 7>"$fifo"
  printf '{"id":1,"args":[{"action":"EXIT_APP","payload":%s}]}\n' "$1" >&7
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  exec 7>&-
  status=0
  wait "$pid" || status=$?
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  out=$(cat "$work/exit-out")
}
exit_client '{"delayMs":-5,"code":3,"reason":"tests done"}'
[[ $status == 3 ]] || fail "EXIT_APP code 3 ended with $status: $(cat "$work/exit-err")"
# The answer races the end of the process at a zero delay: when it got out, it is this one.
answer_line=$(jq -c 'select(.id == 1) | .result' <<<"$out")
[[ -z $answer_line || $answer_line == '{"success":true,"delayMs":-5,"code":3}' ]] || fail "EXIT_APP answer: $out"
echo "EXIT_APP with delayMs -5 ended the client after ${elapsed_ms} ms (start-up included)"
"$VELQUIN_LOGS" "$logdir" 2>/dev/null |
  grep -q 'Bridge \[INF\] EXIT_APP: terminating process (code=3, delayMs=-5, reason=tests done)' ||
  fail "the EXIT_APP line is not in the log"

# 120000 ms is answered as given; the client is still running a moment later (ended by the test).
rm -f "$work/exit-in" && mkfifo "$work/exit-in"
"$VELQUIN" --headless <"$work/exit-in" >"$work/exit-out" 2>&1 &
pid=$!
exec 7>"$work/exit-in"
echo '{"id":1,"args":[{"action":"EXIT_APP","payload":{"delayMs":120000,"code":4}}]}' >&7
for _ in $(seq 100); do grep -q '"id":1' "$work/exit-out" && break; sleep 0.1; done
[[ $(jq -c 'select(.id == 1) | .result' "$work/exit-out") == '{"success":true,"delayMs":120000,"code":4}' ]] ||
  fail "EXIT_APP 120000: $(cat "$work/exit-out")"
kill -0 "$pid" || fail "the client ended at once for a 60 s delay"
kill -KILL "$pid"
exec 7>&-
wait "$pid" 2>/dev/null || true

# 4. A 5 s command holds up neither the bridge nor the loopback server. Over its run the uptime
# grows as the test's own clock does (about 1000 a second) and does not go back; the server URL
# is the one the started event named. A client fed through a FIFO, so that the test decides when
# each request goes out.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
busy_answer() { # id; waits for its answer line
  for _ in $(seq 500); do grep -q "\"id\":$1," "$work/busy-out" && return 0; sleep 0.02; done
  fail "no answer $1: $(cat "$work/busy-out")"
}
rm -f "$work/busy-in" && mkfifo "$work/busy-in"
"$VELQUIN" --headless <"$work/busy-in" >"$work/busy-out" 2>&1 &
pid=$!
exec 7>"$work/busy-in"
for _ in $(seq 100); do grep -q '"started"' "$work/busy-out" && break; sleep 0.1; done
url=$(jq -r 'select(.event == "started") | .localServerUrl' "$work/busy-out")
echo '{"id":3,"args":[{"action":"GET_SYSTEM_UPTIME"}]}' >&7
busy_answer 3
t1=$(now_ms)
start=$(date +%s%N)
echo '{"id":1,"args":[{"action":"RUN_COMMAND","payload":{"command":"sleep","args":["5"]}}]}' >&7
echo '{"id":2,"args":[{"action":"READ","path":"projects/p1/none"}]}' >&7
busy_answer 2
read_ms=$((($(date +%s%N) - start) / 1000000))
served=$(curl -sk -o /dev/null -w '%{http_code} %{time_total}' "$url/sdk/none/index.html")
served_ms=$((($(date +%s%N) - start) / 1000000))
grep -q '"id":1,' "$work/busy-out" && fail "the READ was answered only after the command"
busy_answer 1
command_ms=$((($(date +%s%N) - start) / 1000000))
echo '{"id":4,"args":[{"action":"GET_SYSTEM_UPTIME"}]}' >&7
echo '{"id":5,"args":[{"action":"GET_LOCAL_SERVER_URL"}]}' >&7
busy_answer 4
t2=$(now_ms)
busy_answer 5
exec 7>&-
wait "$pid"
out=$(cat "$work/busy-out")
[[ $(jq -c 'select(.id == 1) | .result.success' <<<"$out") == true ]] || fail "sleep 5: $out"
echo "while a 5 s command ran: READ answered after ${read_ms} ms, the loopback server (${served% *}) after ${served_ms} ms; the command after ${command_ms} ms"
((read_ms < command_ms - 2000 && served_ms < command_ms - 2000)) || fail "the bridge or the server waited for the command"
up1=$(jq -r 'select(.id == 3) | .result' <<<"$out")
up2=$(jq -r 'select(.id == 4) | .result' <<<"$out")
echo "uptime grew by $((up2 - up1)) ms while the test's clock moved $((t2 - t1)) ms"
((up2 > up1 && up2 - up1 >= t2 - t1 - 250 && up2 - up1 <= t2 - t1 + 250)) ||
  fail "uptime went from $up1 to $up2 in $((t2 - t1)) ms"
started=$(jq -c 'select(.event == "started") | .localServerUrl' <<<"$out" | head -n 1)
[[ $started == \"https://localhost:* && $(jq -c 'select(.id == 5) | .result' <<<"$out") == "$started" ]] ||
  fail "server URL $(jq -c 'select(.id == 5)' <<<"$out"), started $started"
echo "device actions: ok"
