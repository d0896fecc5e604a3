# A build made with the default settings (VELQUIN_DEV_OVERRIDES off), started as a user would:
# the headless bridge serves records, and every development setting and test hook of the
# environment is ignored: the configuration endpoints and extra roots, the save-dialog answer,
# the shell's time-outs and the screenshots of the window. Run by .ci/run on its release tree.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
config '[]'
export VELQUIN_SAVE_DIALOG_ANSWER="$work/chosen.pdf"

out=$("$VELQUIN" --headless <<'EOF_REQ'
{"id":1,"args":[{"action":"SAVE","namespace":"projects","projectId":"p1","key":"k","payload":{"n":1}}]}
{"id":2,"args":[{"action":"READ","namespace":"projects","projectId":"p1","key":"k"}]}
{"id":3,"args":[{"action":"SAVE_FILE_TO_DOWNLOADS","payload":{"filename":"a.pdf","base64":"eA=="}}]}
EOF_REQ
)
jq -se 'any(.[]; .event == "started" and (.localServerUrl | startswith("https://localhost:")))' <<<"$out" >/dev/null ||
  fail "no started event: $out"
jq -se 'any(.[]; .id == 2 and .result.data == {"n":1})' <<<"$out" >/dev/null || fail "READ after SAVE: $out"
jq -se 'any(.[]; .id == 3 and .result == {"success":false,"error":"Cancelled"})' <<<"$out" >/dev/null ||
  fail "the save dialog's answer was taken from the environment: $out"
[[ ! -e "$work/chosen.pdf" ]] || fail "a file was saved where the environment said"
grep -q "GET $doc_path" "$work/cdn.log" && fail "VELQUIN_CONFIG_ENDPOINTS was honoured"
log_text | grep -q 'Trusting the extra roots' && fail "VELQUIN_EXTRA_CA_FILE was honoured"

# The window: it boots and shows the error view without a configuration, taking no screenshot
# and no short time-out from the environment.
shots="$work/shots"
VELQUIN_SCREENSHOT_DIR="$shots" VELQUIN_SCREENSHOT="$work/shot.png" VELQUIN_SHELL_TIMEOUTS=1,1,1 \
  "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
for _ in $(seq 120); do
  log_text | grep -q 'GlobalState failed\|Failed to load configuration' && break
  kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
  sleep 0.5
done
sleep 2
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
text=$(log_text)
grep -q 'AppShell \[ERR\] GlobalState failed or config is null' <<<"$text" || fail "no configuration error: $text"
[[ ! -e "$shots" && ! -e "$work/shot.png" ]] || fail "screenshots were taken"
grep -q "GET $doc_path" "$work/cdn.log" && fail "VELQUIN_CONFIG_ENDPOINTS was honoured by the window"
echo "release smoke: ok"
