# Every action of the bridge, sent as the page sends it through `velquin --headless` and the real
# dispatcher, with the keys it must read and a check that it read them: its answer, a file, a log
# line, a report of what the shell was asked, or a desktop handler's call. A handler that looked
# for its keys in the wrong place answers its "missing" text instead, which no check accepts.
source "$(dirname "$0")/../host/lib.sh"
: "${VELQUIN_SOURCE:?}"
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

# The client, fed and read one request at a time.
coproc CLIENT { exec "$VELQUIN" --headless 2>"$work/client.err"; }
client_pid=$CLIENT_PID
exec 8<&"${CLIENT[0]}" 9>&"${CLIENT[1]}"
trap 'kill $server $client_pid 2>/dev/null || true; rm -rf "$work"' EXIT
IFS= read -r -t 60 started <&8 || fail "no started line: $(cat "$work/client.err")"
url=$(jq -r .localServerUrl <<<"$started")
[[ $url == https://localhost:* ]] || fail "started: $started"

# The table: a message as the page sends it, " => ", and a jq filter that the answer (or
# {rejected: text} for a rejected call) must make true. @stream@ stands for the stream id that
# INIT_STREAM answered. Rows run in order, each after the answer to the one before. Where this
# desktop has nothing to act on (push messages, notifications, the store), the answer a handler
# gives only once it has read its keys stands for the effect: without them it answers its
# "missing" text. SET_FULLSCREEN and HAPTIC_FEEDBACK answer the same whatever they are given.
table=$(cat <<EOF_TABLE
{"action":"READY"} => . == null
{"action":"SAVE","namespace":"projects","projectId":"p1","key":"t/rec","payload":{"n":1},"etag":"e1"} => . == null
{"action":"READ","path":"projects/p1/t/rec"} => [.data, .etag] == [{"n":1}, "e1"]
{"action":"SAVE","path":"projects/p1/t/gone","payload":2} => . == null
{"action":"DELETE","namespace":"projects","projectId":"p1","key":"t/gone"} => . == null
{"action":"READ","path":"projects/p1/t/gone"} => . == null
{"action":"NAVIGATE","payload":"/lessons/3"} => . == null
{"action":"CLOSE","payload":{"reason":"row 6 done"}} => . == null
{"action":"ERROR","payload":{"error":"row 7 broke"}} => . == null
{"action":"DART_HTTP_REQUEST","url":"$base/echo","method":"put","headers":{"X-Row":"8"},"body":"row eight","payload":{"responseType":"bytes"}} => .status == 200 and (.payload | @base64d | fromjson | [.method, .headers["x-row"], .body]) == ["PUT", "8", "row eight"]
{"action":"BATCH_READ","reads":[{"path":"projects/p1/t/rec"},{"path":"projects/p1/none"}]} => [.[0].data.n, .[1]] == [1, null]
{"action":"LIST","namespace":"projects","projectId":"p1","key":"t"} => . == ["rec"]
{"action":"DOWNLOAD_FILE","payload":{"url":"$base/bytes/11","path":"tbl/eleven.bin"}} => .success and .path == "tbl/eleven.bin"
{"action":"SAVE_BASE64_FILE","payload":{"base64":"cm93IDEz","path":"tbl/row13.txt"}} => .success and .path == "tbl/row13.txt"
{"action":"DELETE_FILE","payload":{"path":"tbl/eleven.bin"}} => . == {"success":true}
{"action":"SAVE_FILE_TO_DOWNLOADS","payload":{"filename":"row14.txt","base64":"cm93IDE0"}} => . == {"success":true,"path":"$work/saved.bin"}
{"action":"INIT_STREAM","payload":{"assetId":"row15","keyHex":"$key","ivHex":"$iv"}} => .success and (.streamId | startswith("row15_"))
{"action":"DECRYPT_SEGMENT","payload":{"streamId":"@stream@","encryptedData":"$segment"}} => .data | @base64d == "segment of row 18"
{"action":"FETCH_DECRYPTED_SEGMENT","payload":{"streamId":"@stream@","url":"$url/downloaded-files/tbl/seg___3.ts"}} => .data | @base64d == "fetched segment"
{"action":"DISPOSE_STREAM","payload":{"streamId":"@stream@"}} => .success
{"action":"DECRYPT_SEGMENT","payload":{"streamId":"@stream@","encryptedData":"$segment"}} => .error == "Stream session not found: @stream@"
{"action":"GET_DEVICE_ID"} => test("^[0-9a-f]{8}-[0-9a-f]{4}-4")
{"action":"GET_DEVICE_INFO"} => .platform == "linux"
{"action":"GET_APP_VERSION"} => type == "string" and length > 0
{"action":"GET_BUILD_NUMBER"} => type == "string" and length > 0
{"action":"GET_DEVICE_TYPE"} => . == "desktop"
{"action":"GET_FIXED_PROJECT_ID"} => . == null or type == "string"
{"action":"GET_LOCAL_SERVER_URL"} => . == "$url"
{"action":"GET_SYSTEM_UPTIME"} => type == "number" and . > 0
{"action":"GET_AVAILABLE_STORAGE_MB"} => type == "number" and . >= 0
{"action":"RUN_COMMAND","payload":{"command":"printf","args":["%s-%s","row","28"]}} => . == {"success":true,"exitCode":0,"stdout":"row-28","stderr":""}
{"action":"ENABLE_WAKELOCK"} => . == {"success":false}
{"action":"DISABLE_WAKELOCK"} => . == {"success":false}
{"action":"FILE_EXISTS","payload":"$work/files/present.txt"} => . == true
{"action":"FILE_EXISTS","payload":"$work/files/absent.txt"} => . == false
{"action":"DIR_EXISTS","payload":"$work/files/dir"} => . == true
{"action":"READ_SYSTEM_FILE","payload":"$work/files/present.txt"} => . == "present\n"
{"action":"GET_NETWORK_ADDRESSES"} => type == "array"
{"action":"SAVE","namespace":"projects","projectId":"p35","key":"k","payload":35} => . == null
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
covered=$(sed 's/ => .*//' <<<"$table" | jq -r .action | sort -u)
[[ $covered == "$wire_texts" ]] || fail "actions not in the table: $(comm -3 <(echo "$wire_texts") <(echo "$covered"))"

: >"$work/out"
stream="" id=0 failures=()
while IFS= read -r row; do
  message=${row%% => *} check=${row#* => }
  message=${message//@stream@/$stream} check=${check//@stream@/$stream}
  id=$((id + 1))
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
  [[ $held == true ]] || failures+=("row $id ($action): $got")
done <<<"$table"
status=0
wait "$client_pid" || status=$?
((${#failures[@]} == 0)) || fail "$(printf '\n  %s' "${failures[@]}")"

# The effects that prove the keys were read.
[[ $status == 7 ]] || fail "EXIT_APP code 7 ended the client with $status: $(tail -3 "$work/client.err")"
report() { jq -c "select(.event == \"$1\") | del(.event)" "$work/out"; }
[[ $(report ready) == '{}' ]] || fail "READY report: $(report ready)"
[[ $(report navigate) == '{"target":{"route":"/lessons/3"}}' ]] || fail "NAVIGATE report: $(report navigate)"
[[ $(report close) == '{"reason":"row 6 done"}' ]] || fail "CLOSE report: $(report close)"
[[ $(report error) == '{"error":"row 7 broke"}' ]] || fail "ERROR report: $(report error)"
[[ $(report navColor) == '{"argb":"#FF41A2B3"}' ]] || fail "navColor report: $(report navColor)"
progress=$(jq -c 'select((.event | type) == "object" and .event.action == "row47Progress") | .event' "$work/out" | tail -n 1)
[[ $(jq -c '[.row, .received, .total]' <<<"$progress") == '[47,47,47]' ]] || fail "DOWNLOAD_TO_PATH progress: $progress"
[[ $(cat "$work/dl/row47.bin") == "$(head -c 47 /dev/zero | tr '\0' a)" ]] || fail "DOWNLOAD_TO_PATH file"
[[ ! -e "$support/downloaded-files/tbl/eleven.bin" ]] || fail "DELETE_FILE left its file"
[[ $(cat "$support/downloaded-files/tbl/row13.txt") == "row 13" ]] || fail "SAVE_BASE64_FILE content"
[[ $(cat "$work/saved.bin") == "row 14" ]] || fail "SAVE_FILE_TO_DOWNLOADS content"
[[ ! -e "$support/projects/p1/t/gone.enc" && -e "$support/projects/p1/t/rec.enc" ]] || fail "DELETE removed the wrong record"
[[ ! -e "$support/projects/p35" ]] || fail "CLEAR_PROJECT left projects/p35"
[[ $(cat "$work/unzipped/inner.txt") == zipped ]] || fail "EXTRACT_ZIP content"
[[ ! -e "$support/table/gone" ]] || fail "DELETE_PATH left its directory"
for _ in $(seq 100); do [[ -s "$work/spawned" && -s "$work/launched" ]] && break; sleep 0.05; done
[[ $(cat "$work/spawned" 2>/dev/null) == "row 51" ]] || fail "SPAWN_DETACHED_PROCESS did not run its arguments"
[[ $(cat "$work/launched" 2>/dev/null) == mailto:row44@example.com ]] || fail "launched: $(cat "$work/launched" 2>/dev/null)"
log=$("$VELQUIN_LOGS" "$logdir" 2>/dev/null)
for line in \
  'BridgeProto [DBG] Bridge ← READY' \
  'Bridge [ERR] SDK ERROR: row 7 broke' \
  'Bridge [INF] [IAP] BUY_PRODUCT called: productId="com.example.row37", txnId="txn-37"' \
  'Bridge [INF] SET_PREFERRED_ORIENTATIONS: [landscapeLeft, row39]' \
  'Bridge [INF] SET_SYSTEM_UI_MODE: mode=immersive, overlays=[top]' \
  'Bridge [INF] SET_SYSTEM_UI_OVERLAY_STYLE: brightness=dark' \
  'Bridge [INF] CLEAR_PROJECT: wiped all data for project=p35' \
  'Bridge [INF] EXIT_APP: terminating process (code=7, delayMs=0, reason=row 52 ends the table)'; do
  grep -qF -- "$line" <<<"$log" || fail "not in the log: $line"
done
echo "action table: $id rows, all 63 actions: ok"
