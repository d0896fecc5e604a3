# Configuration and bundles come only over HTTPS, on every hop: a trusted HTTPS server whose
# answer redirects to plain http gets neither the document nor the archive read.
source "$(dirname "$0")/lib.sh"
: "${TEST_SERVER:?}"

files="$work/files"
mkdir -p "$files"
(cd "$work" && printf 'subjectAltName=IP:127.0.0.1\n' >ext &&
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=test-ca -days 1 -keyout ca.key -out ca.pem &&
  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout key.pem -out req.csr &&
  openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext -out cert.pem) \
  >/dev/null 2>&1 || fail "test certificates"
TEST_SERVER_FILES="$files" python3 "$TEST_SERVER" >"$work/plain.out" &
plain_pid=$!
TEST_SERVER_FILES="$files" python3 "$TEST_SERVER" --tls "$work/cert.pem" "$work/key.pem" >"$work/tls.out" &
tls_pid=$!
trap 'kill $plain_pid $tls_pid 2>/dev/null; rm -rf "$work"' EXIT
wait_until -t 5 grep -q PORT "$work/plain.out" "$work/tls.out"
plain=$(awk '{print $2}' "$work/plain.out")
tls="https://127.0.0.1:$(awk '{print $2}' "$work/tls.out")"
export VELQUIN_EXTRA_CA_FILE="$work/ca.pem"

python3 - "$files/main.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("index.html", "<h1>over http</h1>")
PY
printf '{"id":"doc-1","base_api_urls":[],"all_flutter_sdks":[{"id":"main","local_path":"static-sdk-assets/main","remote_cdn_url":"%s","remote_path":"/redirect-http/%s/file/main.zip"}]}\n' \
  "$tls" "$plain" >"$files/config.json"
event() { jq -c "select(.event == \"$1\") | del(.event)" <<<"$out"; }
log_text() { "$VELQUIN_LOGS" "$logdir" 2>/dev/null; }

# The document straight over HTTPS; the archive's HEAD and GET both redirected to http.
out=$(VELQUIN_CONFIG_ENDPOINTS="$tls/file/config.json" "$VELQUIN" --headless </dev/null)
[[ $(event config | jq -r .state) == running ]] || fail "configuration over https: $out"
[[ $(event bundles) == '{"statuses":{"main":"error"}}' ]] || fail "bundle fetched over http: $out"
[[ ! -e "$support/static-sdk-assets/main/index.html" ]] || fail "bundle unpacked from http"
log_text | grep -q 'SdkManager \[ERR\] Download failed for main.*Not an HTTPS URL' || fail "no Download failed line"
log_text | grep -q 'ETag check failed for main.*Not an HTTPS URL' || fail "HEAD followed the redirect"

# The document itself redirected to http: not taken.
rm -rf "$support"
out=$(VELQUIN_CONFIG_ENDPOINTS="$tls/redirect-http/$plain/file/config.json" "$VELQUIN" --headless </dev/null)
[[ $(event config | jq -r .state) == error ]] || fail "configuration read over http: $out"
log_text | grep -q 'GlobalStateService: Failed from .*Not an HTTPS URL' || fail "no failure line for the config"
echo "https redirects: ok"
