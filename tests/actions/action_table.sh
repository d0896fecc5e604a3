# Every action of the bridge, sent as the page sends it through `velquin --headless` and the real
# dispatcher, with the keys it must read and a check that it read them: its answer, a file, a log
# line, a report of what the shell was asked, or a desktop handler's call. A handler that looked
# for its keys in the wrong place answers its "missing" text instead, which no check accepts.
# With VELQUIN_TABLE_WITHOUT_KEYS=1 every row is sent without its keys, and every row that has
# keys must then fail its check or its effect: a check that holds either way proves nothing.
source "$(dirname "$0")/../host/lib.sh"
: "${VELQUIN_SOURCE:?}" "${VELQUIN_VERSION:?}" "${VELQUIN_BUILD_NUMBER:?}" "${VELQUIN_VARIANT_FILE:?}"
without_keys=${VELQUIN_TABLE_WITHOUT_KEYS:-0}
start_test_server

# A machine id of our own (the test machine may have none), a save dialog's answer, and a mail
# handler of a private XDG tree that writes down the URLs it is given.
printf '0123456789abcdef0123456789abcdef\n' >"$work/machine-id"
export VELQUIN_MACHINE_ID_FILE="$work/machine-id" VELQUIN_SAVE_DIALOG_ANSWER="$work/saved.bin"
mkdir -p "$work/bin" "$work/files/dir" "$work/zip" "$XDG_DATA_HOME/applications" "$work/config"
export XDG_CONFIG_HOME="$work/config"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>%s/launched\n' "$work" >"$work/bin/mail-handler"
chmod +x "$work/bin/mail-handler"
printf '[Desktop Entry]\nType=Application\nName=Table mail\nExec=%s/bin/mail-handler %%u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n' \
  "$work" >"$XDG_DATA_HOME/applications/velquin-table-mail.desktop"
printf '[Default Applications]\nx-scheme-handler/mailto=velquin-table-mail.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

printf 'present\n' >"$work/files/present.txt"
printf 'zipped' >"$work/zip/inner.txt"
(cd "$work/zip" && python3 -c 'import zipfile; z = zipfile.ZipFile("a.zip", "w"); z.write("inner.txt"); z.close()')
mkdir -p "$support/table/gone"
key=000102030405060708090a0b0c0d0e0f iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
segment=$(printf 'segment of row 18' | openssl enc -aes-128-ctr -K $key -iv $iv | base64 -w0)
mkdir -p "$support/downloaded-files/tbl"
printf 'fetched segment' | openssl enc -aes-128-ctr -K $key -iv f0f1f2f3f4f5f6f70000000000000003 \
  >"$support/downloaded-files/tbl/seg___3.ts"

# What this machine and build give, known before the client starts: the device id of the machine
# id above, the device facts, and the raw monotonic clock (uptime without suspended time) as the
# table begins.
facts=$(python3 - "$work/machine-id" "$VELQUIN_APP_ID" <<'PY'
import hashlib, hmac, json, os, platform, socket, sys, time
machine = open(sys.argv[1]).read().strip().lower()
mac = bytearray(hmac.new(sys.argv[2].encode(), machine.encode(), hashlib.sha256).digest()[:16])
mac[6] = mac[6] & 0x0F | 0x40
mac[8] = mac[8] & 0x3F | 0x80
h = mac.hex()
release = {}
for line in open("/etc/os-release"):
    key, _, value = line.strip().partition("=")
    release[key] = value.strip('"')
pretty = ""
if os.path.exists("/etc/machine-info"):
    for line in open("/etc/machine-info"):
        if line.startswith("PRETTY_HOSTNAME="):
            pretty = line.strip().partition("=")[2].strip('"')
try:
    model = open("/sys/class/dmi/id/product_name").read().strip() or None
except OSError:
    model = None
version = (release.get("VERSION_ID", "").split(".") + ["0", "0", "0"])[:3]
print(json.dumps({
    "deviceId": f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}",
    "info": {"hostName": socket.gethostname(), "computerName": pretty or socket.gethostname(),
             "arch": platform.machine(), "kernelVersion": platform.release(),
             "osRelease": release.get("PRETTY_NAME", ""), "platform": "linux",
             "majorVersion": int(version[0] or 0), "minorVersion": int(version[1] or 0),
             "patchVersion": int(version[2] or 0), "activeCPUs": os.sysconf("SC_NPROCESSORS_ONLN"),
             "memorySize": os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"),
             "model": model or "Generic " + platform.machine()},
    "uptimeMs": int(time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000),
}))
PY
)
fact() { jq -c ".$1" <<<"$facts"; }
# The addresses of this machine's interfaces, without loopback and link-local ones.
addresses=$(ip -j addr | jq -c '[.[] | .ifname as $name | .addr_info[] | select(.scope != "host" and .scope != "link")
  | {interface: $name, address: .local, type: (if .family == "inet" then "IPv4" else "IPv6" end)}] | sort')
project_id=$(jq -c '.fixedProjectId // null' "$VELQUIN_VARIANT_FILE")
record() { echo "$support/projects/$1.enc"; }
# Whether MiB is the home volume's free space as the row is answered, give or take what the other
# tests running beside this one write meanwhile.
free_space_near() {
  python3 -c 'import os, sys; fs = os.statvfs(sys.argv[2]); sys.exit(abs(fs.f_bavail * fs.f_frsize // 1048576 - int(sys.argv[1])) > 64)' "$1" "$HOME"
}

# The client, fed and read one request at a time.
coproc CLIENT { exec "$VELQUIN" --headless 2>"$work/client.err"; }
client_pid=$CLIENT_PID
exec 8<&"${CLIENT[0]}" 9>&"${CLIENT[1]}"
trap 'kill $server $client_pid 2>/dev/null || true; rm -rf "$work"' EXIT
IFS= read -r -t 60 started <&8 || fail "no started line: $(cat "$work/client.err")"
url=$(jq -r .localServerUrl <<<"$started")
[[ $url == https://localhost:* ]] || fail "started: $started"

# The table: a message as the page sends it, " => ", and a jq filter that the answer (or
# {rejected: text} for a rejected call) must make true, then, after " ;; ", a shell test of the
# row's effect right after its answer. A row that starts with "= " is sent whole in both runs:
# its answer is the same without keys (a record that is not there, a file that does not exist),
# and it stands for what the next rows need. @stream@ stands for the stream id that
# INIT_STREAM answered. Rows run in order, each after the answer to the one before. Where this
# desktop has nothing to act on (push messages, notifications, the store), the answer a handler
# gives only once it has read its keys stands for the effect: without them it answers its
# "missing" text. SET_FULLSCREEN and HAPTIC_FEEDBACK answer the same whatever they are given.
table=$(cat <<EOF_TABLE
{"action":"READY"} => . == null
{"action":"SAVE","namespace":"projects","projectId":"p1","key":"t/rec","payload":{"n":1},"etag":"e1"} => . == null ;; test -s "$(record p1/t/rec)"
{"action":"READ","path":"projects/p1/t/rec"} => [.data, .etag] == [{"n":1}, "e1"]
{"action":"SAVE","path":"projects/p1/t/gone","payload":2} => . == null ;; test -s "$(record p1/t/gone)"
{"action":"READ","path":"projects/p1/t/gone"} => .data == 2
= {"action":"SAVE","path":"projects/p1/t/gone","payload":2} => . == null
{"action":"DELETE","namespace":"projects","projectId":"p1","key":"t/gone"} => . == null ;; ! test -e "$(record p1/t/gone)" && test -e "$(record p1/t/rec)"
= {"action":"READ","path":"projects/p1/t/gone"} => . == null
{"action":"NAVIGATE","payload":"/lessons/3"} => . == null
{"action":"CLOSE","payload":{"reason":"row 6 done"}} => . == null
{"action":"ERROR","payload":{"error":"row 7 broke"}} => . == null
{"action":"DART_HTTP_REQUEST","url":"$base/echo","method":"put","headers":{"X-Row":"8"},"body":"row eight","payload":{"responseType":"bytes"}} => .status == 200 and (.payload | @base64d | fromjson | [.method, .headers["x-row"], .body]) == ["PUT", "8", "row eight"]
{"action":"BATCH_READ","reads":[{"path":"projects/p1/t/rec"},{"path":"projects/p1/none"}]} => [.[0].data.n, .[1]] == [1, null]
{"action":"LIST","namespace":"projects","projectId":"p1","key":"t"} => . == ["rec"]
{"action":"DOWNLOAD_FILE","payload":{"url":"$base/bytes/11","path":"tbl/eleven.bin"}} => . == {"success":true,"path":"tbl/eleven.bin","localUrl":"$url/downloaded-files/tbl/eleven.bin"} ;; [[ \$(cat "$support/downloaded-files/tbl/eleven.bin") == aaaaaaaaaaa && \$(curl -s --cacert "$support/tls/localhost.crt" "$url/downloaded-files/tbl/eleven.bin") == aaaaaaaaaaa ]]
{"action":"SAVE_BASE64_FILE","payload":{"base64":"cm93IDEz","path":"tbl/row13.txt"}} => .success and .path == "tbl/row13.txt" ;; [[ \$(cat "$support/downloaded-files/tbl/row13.txt") == "row 13" ]]
= {"action":"SAVE_BASE64_FILE","payload":{"base64":"ZG9vbWVk","path":"tbl/doomed.txt"}} => .success
{"action":"DELETE_FILE","payload":{"path":"tbl/doomed.txt"}} => . == {"success":true} ;; ! test -e "$support/downloaded-files/tbl/doomed.txt"
{"action":"SAVE_FILE_TO_DOWNLOADS","payload":{"filename":"row14.txt","base64":"cm93IDE0"}} => . == {"success":true,"path":"$work/saved.bin"}
{"action":"INIT_STREAM","payload":{"assetId":"row15","keyHex":"$key","ivHex":"$iv"}} => .success and (.streamId | startswith("row15_"))
{"action":"DECRYPT_SEGMENT","payload":{"streamId":"@stream@","encryptedData":"$segment"}} => .data | @base64d == "segment of row 18"
{"action":"FETCH_DECRYPTED_SEGMENT","payload":{"streamId":"@stream@","url":"$url/downloaded-files/tbl/seg___3.ts"}} => .data | @base64d == "fetched segment"
{"action":"DISPOSE_STREAM","payload":{"streamId":"@stream@"}} => .success
{"action":"DECRYPT_SEGMENT","payload":{"streamId":"@stream@","encryptedData":"$segment"}} => .error == "Stream session not found: @stream@"
{"action":"GET_DEVICE_ID"} => . == $(fact deviceId)
{"action":"GET_DEVICE_INFO"} => . as \$got | .systemGUID == $(fact deviceId) and ($(fact info) | to_entries | all(.value == \$got[.key]))
{"action":"GET_APP_VERSION"} => . == "$VELQUIN_VERSION"
{"action":"GET_BUILD_NUMBER"} => . == "$VELQUIN_BUILD_NUMBER"
{"action":"GET_DEVICE_TYPE"} => . == "desktop"
{"action":"GET_FIXED_PROJECT_ID"} => . == $project_id
{"action":"GET_LOCAL_SERVER_URL"} => . == "$url"
{"action":"GET_SYSTEM_UPTIME"} => . >= $(fact uptimeMs) and . < $(fact uptimeMs) + 120000
{"action":"GET_AVAILABLE_STORAGE_MB"} => type == "number" ;; free_space_near "\$got"
{"action":"RUN_COMMAND","payload":{"command":"printf","args":["%s-%s","row","28"]}} => . == {"success":true,"exitCode":0,"stdout":"row-28","stderr":""}
{"action":"ENABLE_WAKELOCK"} => . == {"success":false}
{"action":"DISABLE_WAKELOCK"} => . == {"success":false}
{"action":"FILE_EXISTS","payload":"$work/files/present.txt"} => . == true
= {"action":"FILE_EXISTS","payload":"$work/files/absent.txt"} => . == false
{"action":"DIR_EXISTS","payload":"$work/files/dir"} => . == true
{"action":"READ_SYSTEM_FILE","payload":"$work/files/present.txt"} => . == "present\n"
{"action":"GET_NETWORK_ADDRESSES"} => . | sort == $addresses
{"action":"SAVE","namespace":"projects","projectId":"p35","key":"k","payload":35} => . == null ;; test -s "$(record p35/k)"
{"action":"CLEAR_PROJECT","payload":"p35"} => . == {"success":true}
{"action":"IAP_CHECK_AVAILABLE"} => . == {"available":false}
{"action":"IAP_BUY_PRODUCT","payload":{"productId":"com.example.row37","txnId":"txn-37"}} => . == {"status":"FAILED","error":"In-app purchases not available"}
{"action":"REQUEST_IN_APP_REVIEW"} => . == {"success":false,"available":false}
{"action":"SET_PREFERRED_ORIENTATIONS","payload":{"orientations":["landscapeLeft","row39"]}} => . == {"success":true}
{"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"manual","overlays":["row40"]}} => .success == false and (.error | length > 0)
{"action":"SET_SYSTEM_UI_MODE","payload":{"mode":"immersive","overlays":["top"]}} => . == {"success":true}
{"action":"SET_SYSTEM_UI_OVERLAY_STYLE","payload":{"brightness":"dark","navColor":" #41A2B3 "}} => . == {"success":true}
{"action":"GET_SAFE_AREA_INSETS"} => . == {"top":0,"bottom":0,"left":0,"right":0}
{"action":"HAPTIC_FEEDBACK","payload":{"type":"heavy"}} => . == {"success":true}
{"action":"LAUNCH_URL","payload":{"url":"mailto:row44@example.com","mode":"externalApplication"}} => . == {"success":true}
{"action":"LAUNCH_URL","payload":{"url":"mailto:row44@example.com","mode":"inAppWebView"}} => .error == "To use an in-app web view, you must provide an http(s) URL."
{"action":"LAUNCH_URL","payload":{"url":"example.com"}} => . == {"success":false}
{"action":"LAUNCH_URL","payload":{"url":"https://example.com/a b"}} => . == {"success":false,"error":"Invalid URL: https://example.com/a b"}
{"action":"OPEN_WEBVIEW","payload":{"url":"https://pay.example/row45"}} => . == {"success":false,"error":"Shell not mounted"}
{"action":"GET_APP_SUPPORT_DIR"} => . == {"success":true,"path":"$support"}
{"action":"DOWNLOAD_TO_PATH","payload":{"url":"$base/bytes/47","destPath":"$work/dl/row47.bin","progressAction":"row47Progress","progressMeta":{"row":47}}} => .success
{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/zip/a.zip","destDir":"$work/unzipped"}} => .success and .extractDir == "$work/unzipped" and .fileCount == 1
{"action":"LIST_DIR","payload":{"path":"$work/files"}} => [.entries[].name] | sort == ["dir", "present.txt"]
{"action":"DELETE_PATH","payload":{"path":"$support/table/gone"}} => . == {"success":true,"deleted":true}
{"action":"SPAWN_DETACHED_PROCESS","payload":{"exePath":"/bin/sh","args":["-c","echo row 51 >$work/spawned"]}} => .success and (.pid | type == "number")
{"action":"SET_FULLSCREEN","payload":{"enabled":true}} => . == {"success":false}
{"action":"INIT_FIREBASE_APP","payload":{"apiKey":"k","appId":"row54","messagingSenderId":"s","projectId":"p"}} => . == {"success":false,"error":"Push messaging is not available on this platform"}
{"action":"INIT_LOCAL_NOTIFICATIONS","payload":{"defaultIcon":"icon","channel":{"id":"row55"}}} => . == {"success":false,"error":"channel must include id and name"}
{"action":"REQUEST_NOTIFICATION_PERMISSION","payload":{"alert":false,"badge":false,"sound":false}} => . == {"success":true,"authorizationStatus":"denied"}
{"action":"REQUEST_NOTIFICATION_PERMISSION","payload":{"sound":"loud"}} => .error == "REQUEST_NOTIFICATION_PERMISSION: \"sound\" must be a boolean, not a text"
{"action":"START_FCM_LISTENERS"} => . == {"success":true}
{"action":"START_FCM_LISTENERS"} => . == {"success":true,"alreadyStarted":true}
{"action":"START_LINK_LISTENER"} => . == {"success":true}
{"action":"START_LINK_LISTENER"} => . == {"success":true,"alreadyStarted":true}
{"action":"SUBSCRIBE_TO_TOPIC","payload":{"topic":"row58"}} => . == {"success":false,"error":"Push messaging is not available on this platform"}
{"action":"UNSUBSCRIBE_FROM_TOPIC","payload":{"topic":"row59"}} => . == {"success":false,"error":"Push messaging is not available on this platform"}
{"action":"GET_FCM_TOKEN"} => . == {"success":false,"error":"Push messaging is not available on this platform"}
{"action":"GET_INITIAL_FCM_MESSAGE"} => . == {"success":true,"message":null}
{"action":"SHOW_LOCAL_NOTIFICATION","payload":{"id":62,"iconResName":"icon","title":"Row 62","body":"b","channelId":"c","channelName":"n"}} => .error == "Local notifications are not available here: this client has no desktop notification service"
{"action":"EXIT_APP","payload":{"delayMs":0,"code":7,"reason":"row 52 ends the table"}} => . == {"success":true,"delayMs":0,"code":7}
EOF_TABLE
)

# Every action of the table is exercised, and nothing else is called an action.
wire_texts=$(cat "$VELQUIN_SOURCE"/app/bridge/*.cpp "$VELQUIN_SOURCE"/app/actions/*.cpp |
  grep -oE '\{"[A-Z0-9_]+", ActionInput::' | grep -oE '"[A-Z0-9_]+"' | tr -d '"' | sort)
[[ $(wc -l <<<"$wire_texts") == 63 ]] || fail "the action table has $(wc -l <<<"$wire_texts") rows"
covered=$(sed 's/^= //; s/ => .*//' <<<"$table" | jq -r .action | sort -u)
[[ $covered == "$wire_texts" ]] || fail "actions not in the table: $(comm -3 <(echo "$wire_texts") <(echo "$covered"))"

: >"$work/out"
stream="" id=0 failures=() messages=() held_rows=() keyed=()
while IFS= read -r row; do
  whole=false
  [[ $row == "= "* ]] && whole=true row=${row#= }
  message=${row%% => *} check=${row#* => } effect=""
  [[ $check == *" ;; "* ]] && effect=${check#* ;; } check=${check%% ;; *}
  message=${message//@stream@/$stream} check=${check//@stream@/$stream}
  id=$((id + 1))
  messages[id]=$message
  keyed[id]=$([[ $whole == false ]] && jq 'keys != ["action"]' <<<"$message" || echo false)
  ((without_keys)) && [[ $whole == false ]] && message=$(jq -c '{action}' <<<"$message")
  printf '{"id":%d,"args":[%s]}\n' "$id" "$message" >&9
  [[ $message =~ \"action\":\"([A-Z0-9_]+)\" ]] && action=${BASH_REMATCH[1]}
  line=""
  while IFS= read -r -t 60 out <&8; do
    printf '%s\n' "$out" >>"$work/out"
    # The client writes an answer's id first.
    if [[ $out == "{\"id\":$id,"* ]]; then line=$out; break; fi
  done
  if [[ -z $line ]]; then
    # EXIT_APP may end the client before its answer gets out.
    [[ $action == EXIT_APP ]] && break
    fail "row $id ($action): no answer; $(tail -3 "$work/client.err")"
  fi
  # The answer, whether the check holds, and the stream id of INIT_STREAM, in one go.
  { read -r got; read -r held; read -r kept; } < <(jq -c "(if has(\"result\") then .result else {rejected: .error} end)
    | ., (try ($check) catch \"error\"), (if type == \"object\" then .streamId // \"\" else \"\" end)" <<<"$line")
  [[ $action == INIT_STREAM ]] && stream=$(jq -r . <<<"$kept")
  [[ $held == true && -n $effect ]] && { eval "$effect" || held="effect failed: $effect"; }
  held_rows[id]=$held
  [[ $held == true ]] || failures+=("row $id ($action): $got${effect:+ then $held}")
done <<<"$table"
status=0
wait "$client_pid" || status=$?
((without_keys || ${#failures[@]} == 0)) || fail "$(printf '\n  %s' "${failures[@]}")"

# The effects that show once the client has ended, each named by a text of the row it belongs
# to (the first row whose message holds it).
effect() {  # NEEDLE COMMAND...
  local needle=$1 row
  shift
  "$@" && return 0
  ((without_keys)) || fail "the effect of the row with '$needle' is missing: $*"
  for row in "${!messages[@]}"; do
    [[ ${messages[row]} == *"$needle"* ]] && { held_rows[row]=false; return 0; }
  done
  fail "no row holds '$needle'"
}
same() { [[ $1 == "$2" ]]; }
absent() { [[ ! -e $1 ]]; }
effect '"code":7' same "$status" 7
report() { jq -c "select(.event == \"$1\") | del(.event)" "$work/out"; }
effect '"READY"' same "$(report ready)" '{}'
effect '/lessons/3' same "$(report navigate)" '{"target":{"route":"/lessons/3"}}'
effect 'row 6 done' same "$(report close)" '{"reason":"row 6 done"}'
effect 'row 7 broke' same "$(report error)" '{"error":"row 7 broke"}'
effect '41A2B3' same "$(report navColor)" '{"argb":"#FF41A2B3"}'
progress=$(jq -c 'select((.event | type) == "object" and .event.action == "row47Progress") | .event' "$work/out" | tail -n 1)
effect 'row47Progress' same "$(jq -c '[.row, .received, .total]' <<<"${progress:-null}")" '[47,47,47]'
effect 'row47.bin' same "$(cat "$work/dl/row47.bin" 2>/dev/null)" "$(head -c 47 /dev/zero | tr '\0' a)"
effect 'row14.txt' same "$(cat "$work/saved.bin" 2>/dev/null)" "row 14"
effect '"CLEAR_PROJECT","payload":"p35"' absent "$support/projects/p35"
effect 'a.zip' same "$(cat "$work/unzipped/inner.txt" 2>/dev/null)" zipped
effect 'table/gone' absent "$support/table/gone"
for _ in $(seq 100); do [[ -s "$work/spawned" && -s "$work/launched" ]] && break; sleep 0.05; done
effect 'row 51' same "$(cat "$work/spawned" 2>/dev/null)" "row 51"
effect 'mailto:row44' same "$(cat "$work/launched" 2>/dev/null)" mailto:row44@example.com
log=$("$VELQUIN_LOGS" "$logdir" 2>/dev/null)
logged() { grep -qF -- "$1" <<<"$log"; }
effect '"READY"' logged 'BridgeProto [DBG] Bridge ← READY'
effect 'row 7 broke' logged 'Bridge [ERR] SDK ERROR: row 7 broke'
effect 'com.example.row37' logged 'Bridge [INF] [IAP] BUY_PRODUCT called: productId="com.example.row37", txnId="txn-37"'
effect 'row39' logged 'Bridge [INF] SET_PREFERRED_ORIENTATIONS: [landscapeLeft, row39]'
effect '"immersive"' logged 'Bridge [INF] SET_SYSTEM_UI_MODE: mode=immersive, overlays=[top]'
effect '"brightness":"dark"' logged 'Bridge [INF] SET_SYSTEM_UI_OVERLAY_STYLE: brightness=dark'
effect '"CLEAR_PROJECT","payload":"p35"' logged 'Bridge [INF] CLEAR_PROJECT: wiped all data for project=p35'
effect '"alert":false' logged 'PushNotif [DBG] Permission asked for alert=false, badge=false, sound=false'
effect 'row 52 ends' logged 'Bridge [INF] EXIT_APP: terminating process (code=7, delayMs=0, reason=row 52 ends the table)'

if ((without_keys)); then
  # Every row with keys fails without them, but the two whose answer is fixed whatever they are
  # given (this desktop has no haptics, and no full screen through the bridge).
  passed=()
  for row in "${!messages[@]}"; do
    [[ ${messages[row]} == *'"HAPTIC_FEEDBACK"'* || ${messages[row]} == *'"SET_FULLSCREEN"'* ]] && continue
    [[ ${keyed[row]} == true && ${held_rows[row]} == true ]] && passed+=("row $row: ${messages[row]}")
  done
  ((${#passed[@]} == 0)) || fail "rows that hold without their keys:$(printf '\n  %s' "${passed[@]}")"
  echo "action table without keys: all $(printf '%s\n' "${keyed[@]}" | grep -c true) rows with keys fail ($id rows)"
  exit 0
fi
echo "action table: $id rows, all 63 actions: ok"
