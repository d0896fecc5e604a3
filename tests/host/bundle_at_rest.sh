# What the page writes where the client keeps its bundles never runs as the portal: files it puts
# into the bundle's folder (a changed script, a new page, a link) and a prepared bundle of an
# earlier version's kind are found at the next start, not served, and the bundle comes again from
# the CDN. The store's trust state is out of the page's reach: no file action, no file route.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
bundle main 'index.html=<h1>v1</h1>' 'js/app.js=v1()'
configure() {
  config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
}
configure
bundles="$support/static-sdk-assets"
trust="$support/.bundle-trust"
echo 'planted()' >"$cdn_root/bundles/planted.js"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("index.html", "<h1>planted</h1>")' "$work/planted.zip"

# page REQUEST...: one run of the client with the page's requests, sent once its bundles are
# ready (as the page's are, by then); the answers in $out.
page() {
  start_headless 3
  wait_until -t 10 -p "$client" grep -q '"bundles"' "$work/out"
  printf '%s\n' "$@" >&3
  exec 3>&-
  wait "$client"
  out=$(cat "$work/out")
}
answer() { jq -c "select(.id == $1) | .result // {error: .error}" <<<"$out"; }
request() { printf '{"id":%s,"args":[{"action":"%s","payload":%s}]}' "$1" "$2" "$3"; }

run_client
[[ $(cat "$bundles/main/index.html") == '<h1>v1</h1>' && -s $trust/main.json ]] || fail "not installed: $out"
state=$(sha256sum "$trust/main.json")

# The page plants code where it is served from, and a prepared bundle as an earlier version
# made them.
page "$(request 1 DOWNLOAD_TO_PATH "{\"url\":\"$cdn/bundles/planted.js\",\"destPath\":\"$bundles/main/js/app.js\"}")" \
  "$(request 2 DOWNLOAD_TO_PATH "{\"url\":\"$cdn/bundles/planted.js\",\"destPath\":\"$bundles/main/extra.html\"}")" \
  "$(request 3 EXTRACT_ZIP "{\"zipPath\":\"$work/planted.zip\",\"destDir\":\"$bundles/.next-main\"}")" \
  '{"id":4,"args":[{"action":"SAVE","path":"__global/sdk-staged-etag-main","payload":{"etag":"x"}}]}'
for id in 1 2 3; do [[ $(answer $id) == *'"success":true'* ]] || fail "request $id: $(answer $id)"; done
[[ $(cat "$bundles/main/js/app.js") == 'planted()' ]] || fail "the plant did not land"
requests >/dev/null
run_client
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "after the plant: $out"
[[ $(cat "$bundles/main/js/app.js") == 'v1()' && ! -e $bundles/main/extra.html && ! -e $bundles/.next-main ]] ||
  fail "planted files stayed: $(find "$bundles")"
[[ $(cat "$bundles/main/index.html") == '<h1>v1</h1>' ]] || fail "index: $(cat "$bundles/main/index.html")"
log_text | grep -q "SdkManager \[ERR\] The bundle main on disk is not what was verified (extra.html was not in the archive)" ||
  fail "no line for the planted file: $(log_text | grep SdkManager | tail -5)"
seen=$(requests)
[[ $(grep -c '^GET /bundles/main.zip ' <<<"$seen") == 1 ]] || fail "not fetched again: $seen"

# A link in its place, a file removed: found the same way; offline, the bundle is then missing
# rather than served.
ln -sf /etc/hostname "$bundles/main/js/app.js"
stop_cdn
run_client
[[ $(event bundles) == '{"statuses":{"main":"error"}}' && ! -e $bundles/main ]] || fail "a link served offline: $out"
start_cdn
configure
run_client
[[ $(cat "$bundles/main/js/app.js") == 'v1()' ]] || fail "not installed again: $out"
state=$(sha256sum "$trust/main.json")

# The trust state: neither written, nor replaced, nor deleted, nor read by the page's actions,
# nor served by the route that reads any file.
page "$(request 1 DOWNLOAD_TO_PATH "{\"url\":\"$cdn/bundles/planted.js\",\"destPath\":\"$trust/main.json\"}")" \
  "$(request 2 DOWNLOAD_TO_PATH "{\"url\":\"$cdn/bundles/planted.js\",\"destPath\":\"$support/x/../.bundle-trust/new.json\"}")" \
  "$(request 3 EXTRACT_ZIP "{\"zipPath\":\"$work/planted.zip\",\"destDir\":\"$trust\"}")" \
  "$(request 4 EXTRACT_ZIP "{\"zipPath\":\"$work/planted.zip\",\"destDir\":\"$support\"}")" \
  "$(request 5 DELETE_PATH "{\"path\":\"$trust\"}")" \
  "$(request 6 DELETE_PATH "{\"path\":\"$support\"}")" \
  "$(request 7 LIST_DIR "{\"path\":\"$trust\"}")" \
  "{\"id\":8,\"args\":[{\"action\":\"READ_SYSTEM_FILE\",\"payload\":\"$trust/main.json\"}]}"
for id in 1 2 3 4 5 7 8; do
  [[ $(answer $id) == *"Refusing to touch the bundle store's trust state"* ]] || fail "request $id: $(answer $id)"
done
# S itself may be deleted, all but the trust state: a reset does not bring back older bundles.
[[ $(answer 6) == '{"success":true,"deleted":true}' && ! -e $bundles/main ]] || fail "DELETE_PATH of S: $(answer 6)"
[[ $(sha256sum "$trust/main.json") == "$state" && ! -e $trust/new.json ]] || fail "the trust state changed"
start_headless 3
wait_until -t 10 -p "$client" grep -q '"bundles"' "$work/out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
served=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$support/tls/localhost.crt" "$url/__custom$trust/main.json")
linked=$(ln -s "$trust" "$work/trust-link" && curl -s -o /dev/null -w '%{http_code}' --cacert "$support/tls/localhost.crt" "$url/__custom$work/trust-link/main.json")
exec 3>&-
wait "$client"
[[ $served == 404 && $linked == 404 ]] || fail "/__custom/ served the trust state: $served $linked"
echo "bundle at rest: ok"
