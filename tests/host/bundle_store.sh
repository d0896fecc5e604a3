# Bundles against a local CDN: download and unpack, one HEAD when unchanged, a missing index file,
# 206 and 304 answers, a corrupt archive and a kill mid-unpack keeping the old bundle, entry names
# that climb out, archives only over HTTPS, entries without a folder, and "/sdk/" serving it.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
bundle main 'index.html=<h1>v1</h1>' 'js/app.js=v1()' '/abs.txt=abs' '../evil.txt=evil'
main="{\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}"
plain="{\"id\":\"plain\",\"local_path\":\"static-sdk-assets/plain\",\"remote_cdn_url\":\"${cdn/https:/http:}\",\"remote_path\":\"/bundles/main.zip\"}"
nofolder="{\"id\":\"nofolder\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}"
config "[$main,$plain,$nofolder]"
bundles="$support/static-sdk-assets"

# First start, kept running (input open) until "/sdk/" has served the bundle.
start_headless 3
wait_until -t 10 -p "$client" grep -q '"bundles"' "$work/out"
out=$(cat "$work/out")
[[ $(event bundles) == '{"statuses":{"main":"ready","plain":"error","nofolder":"error"}}' ]] || fail "first start: $out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
served=$(curl -s --cacert "$support/tls/localhost.crt" "$url/sdk/main/js/app.js")
exec 3>&-
wait "$client"
[[ "$served" == 'v1()' ]] || fail "/sdk/ served: $served"
[[ $(requests | grep ' /bundles/' | cut -d' ' -f1,2 | paste -sd,) == "HEAD /bundles/main.zip,GET /bundles/main.zip,GET /bundles/main.zip.minisig,HEAD /bundles/main.zip" ]] ||
  fail "requests of the first start: $(cat "$work/cdn.log")"
# Names starting with "/" land below the bundle; ".." never leaves it.
[[ $(cat "$bundles/main/abs.txt") == abs ]] || fail "entry /abs.txt"
[[ -z $(find "$work" -name evil.txt) ]] || fail "../evil.txt was written"
text=$(log_text)
grep -q 'SdkManager \[ERR\] Download failed for plain.*not an HTTPS URL' <<<"$text" || fail "plain http downloaded"
grep -q 'SdkManager \[ERR\] nofolder: no bundle folder' <<<"$text" || fail "no line for the entry without folder"

# Unchanged: one HEAD per ensureBundle, nothing downloaded.
config "[$main]"
run_client
[[ $(requests | grep ' /bundles/' | cut -d' ' -f1 | paste -sd,) == HEAD,HEAD ]] || fail "unchanged bundle fetched"

# The index file gone: downloaded again.
rm "$bundles/main/index.html"
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' && -f "$bundles/main/index.html" ]] || fail "index not restored: $out"
requests | grep -q '^GET /bundles/main.zip 200' || fail "no download for a missing index"

# A 206 answer counts as no archive, silently; a 304 fails the request and is logged.
rm "$bundles/main/index.html"
echo '/bundles/main.zip status 206' >"$work/rules"
run_client
[[ $(event bundles) == '{"statuses":{"main":"error"}}' ]] || fail "206: $out"
log_text | grep -q 'Download failed for main' && fail "206 logged as a failure"
echo '/bundles/main.zip status 304' >"$work/rules"
run_client
log_text | grep -q 'SdkManager \[ERR\] Download failed for main' || fail "304 not logged"
: >"$work/rules"
run_client
[[ $(cat "$bundles/main/index.html") == '<h1>v1</h1>' ]] || fail "v1 not restored"

# A corrupt archive under a new ETag: the old bundle stays whole and in use.
head -c 3000 /dev/urandom >"$cdn_root/bundles/main.zip"
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "corrupt archive: $out"
[[ $(cat "$bundles/main/index.html") == '<h1>v1</h1>' && $(cat "$bundles/main/js/app.js") == 'v1()' ]] ||
  fail "old bundle damaged by a corrupt archive"
log_text | grep -q 'SdkManager \[ERR\] main: ' || fail "no line for the corrupt archive"

# Killed while unpacking a large update: the old bundle is whole; the next start completes it.
python3 - "$cdn_root/bundles/main.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("index.html", "<h1>v2</h1>")
    for i in range(6000):
        z.writestr(f"assets/f{i}.js", "x" * 2000)
PY
"$VELQUIN" --headless </dev/null >/dev/null &
client=$!
caught=no
for _ in $(seq 1000); do
  if [[ -n $(find "$bundles" -maxdepth 2 -path '*/.incoming-*[0-9]/*' -print -quit) ]]; then caught=yes; break; fi
  sleep 0.01
done
kill -KILL "$client"
[[ $caught == yes ]] || fail "never saw the unpacking in progress"
wait "$client" 2>/dev/null || true
[[ $(cat "$bundles/main/index.html") == '<h1>v1</h1>' && $(cat "$bundles/main/js/app.js") == 'v1()' ]] ||
  fail "old bundle damaged by a kill mid-unpack"
run_client
[[ $(cat "$bundles/main/index.html") == '<h1>v2</h1>' && ! -e "$bundles/main/js" ]] || fail "update after the kill"
[[ -z $(ls -A "$bundles" | grep incoming) ]] || fail "scratch left behind: $(ls -A "$bundles")"
echo "bundle store: ok"
