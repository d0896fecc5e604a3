# Only the portal reaches the bridge, replayed in the real window as another site would try it: a
# cross-origin frame in the portal calls the bridge, starts a download nobody asked for, forges a
# payment callback and then opens a file of the user's through the portal's own server; the main
# frame follows a link to that site while download progress events still come. No call succeeds,
# no file is saved, no event reaches the other site, the forged callback changes nothing, and the
# portal's own images, media, fetches and bridge calls keep working.
source "$(dirname "$0")/cdn_lib.sh"
pages="$(dirname "$0")/isolation_pages"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"
start_cdn

"$VELQUIN" --headless </dev/null >/dev/null  # makes the certificate pair under S/tls
# The client's page requests (the download) trust the other site as the web view does.
cat "$support/tls/localhost.crt" >>"$work/ca.pem"
files="$work/files"
mkdir -p "$files" "$work/site"
cp "$pages"/attacker.html "$pages"/foreign.html "$work/site/"
cp "$pages"/planted.html "$files/"
echo '{"ok":true}' >"$files/data.json"
python3 - "$files" <<'PY'
import struct, sys, wave, zlib
d = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) + \
    chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b"")
open(d + "/pixel.png", "wb").write(png)
with wave.open(d + "/tone.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b"\x00\x00" * 4000)
PY
python3 "$(dirname "$0")/isolation_site.py" "$support/tls/localhost.crt" "$support/tls/localhost.key" \
  "$work/site" "$work/site.log" >"$work/site.out" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true; stop_cdn; rm -rf "$work"' EXIT
wait_until -t 5 grep -q PORT "$work/site.out"
site="https://localhost:$(awk '{print $2}' "$work/site.out")"
touch "$work/site.log"

staging="$work/bundle"
mkdir -p "$staging"
cp "$pages/index.html" "$staging/"
printf 'window.TEST = { site: "%s", files: "%s", pwned: "%s" };\n' "$site" "$files" "$work/pwned" \
  >"$staging/test-config.js"
python3 - "$staging" "$cdn_root/bundles/main.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

VELQUIN_SCREENSHOT_DIR="$shots" "$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
wait_until -l "$work/site.log" -m "the other site's page never ran" grep -q 'foreign-bridge' "$work/site.log"
# The download goes on for a few seconds more: its events would reach the other site now.
sleep 5
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"

reports=$(cat "$work/site.log")
text=$(log_text)
echo "$reports" | grep -v '^/slow' >&2
grep -E 'SDK: probe|Bridge|DOWNLOAD|refused|Download' <<<"$text" >&2 || true
# The portal's own path.
for line in 'image: ok' 'media: ok' 'fetch: ok' 'bridge: ok' 'events before leaving: some'; do
  grep -q "SDK: probe $line" <<<"$text" || fail "the portal's own check failed: $line"
done
# The other site's.
grep -q 'frame-bridge=rejected' <<<"$reports" || fail "the frame's bridge call was not refused"
grep -q 'foreign-bridge=rejected' <<<"$reports" || fail "the foreign page's bridge call was not refused"
grep -q 'planted-bridge=resolved\|frame-bridge=resolved\|foreign-bridge=resolved' <<<"$reports" &&
  fail "a bridge call of another document succeeded"
compgen -G "$work/pwned*" >/dev/null && fail "a command ran for another site: $(ls "$work"/pwned*)"
grep -q 'event-\|message-' <<<"$reports" && fail "an event reached another site's document"
[[ -z $(find "$HOME" -name 'attachment*') ]] || fail "a download was saved without asking: $(find "$HOME" -name 'attachment*')"
grep -q 'Intercepted payment redirect' <<<"$text" && fail "a forged payment callback was handled"
grep -q 'qv_pay_status' <<<"$text" && fail "the portal was reloaded with a forged outcome"
grep -q "SDK: .*attacker\|SDK: .*planted" <<<"$text" && fail "another document's console reached the log"
grep -q "Bridge call refused from origin $site" <<<"$text" || fail "no refusal logged for the other site"
[[ -s "$shots/running.png" ]] || fail "no screenshot of the running portal"
# The web view's data (storage, cookies, cache) is as private as the client's own files.
for dir in "$support/shell-web" "$HOME/.cache/$VELQUIN_APP_ID/shell-web"; do
  [[ $(stat -c %a "$dir") == 700 ]] || fail "$dir is not private: $(stat -c %a "$dir")"
done
[[ -s "$support/shell-web/cookies.sqlite" ]] || fail "no cookie storage on disk"
echo "isolation: ok (screenshots in $shots)"
