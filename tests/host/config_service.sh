# The configuration service against a local CDN: first start, cached start with 304, endpoints
# that fail in the ways the search must survive, no endpoint at all, and an offline start.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
bundle main 'index.html=<h1>main</h1>'
config "[{\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

# First start: the document with the six parameters in order, both cache records written.
run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "first start: $out"
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "first start bundles: $out"
log_text | grep -q 'AppVariant \[INF\] Production mode' || fail "no Production mode line"
first=$(requests | grep " $doc_path") || fail "no config request"
[[ $(wc -l <<<"$first") == 1 ]] || fail "config asked more than once: $first"
query=$(sed 's/^GET [^?]*?\([^ ]*\) .*/\1/' <<<"$first")
[[ $(tr '&' '\n' <<<"$query" | cut -d= -f1 | paste -sd,) == bundleId,appVersion,buildNumber,projectId,platform,osVersion ]] ||
  fail "app parameters: $query"
grep -q "projectId=demo&platform=linux&osVersion=Linux+" <<<"$query" || fail "parameter values: $query"
[[ -f "$support/__global/global-config-doc.enc" && -f "$support/__global/global-config-etag.enc" ]] ||
  fail "cache records missing: $(ls "$support/__global")"
requests >/dev/null
etag=$(curl -sI --cacert "$work/ca.pem" "$cdn$doc_path" | tr -d '\r' | sed -n 's/^ETag: //Ip')
requests >/dev/null

# Second start: a conditional GET answered 304, one request, the cached document in use.
run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "cached start: $out"
second=$(requests | grep " $doc_path")
[[ $(wc -l <<<"$second") == 1 && "$second" == *" 304 inm=$etag" ]] || fail "not one 304: $second"

# Endpoints that fail: a 500, an HTML page, a document whose id is a number; the search goes on
# to the next with the same If-None-Match, and the last one answers.
mkdir -p "$cdn_root/e"
echo '<html><body>maintenance</body></html>' >"$cdn_root/e/html"
echo '{"id":5,"all_flutter_sdks":[]}' >"$cdn_root/e/numid"
echo '/e/500 status 500' >"$work/rules"
touch "$cdn_root/e/500"
VELQUIN_CONFIG_ENDPOINTS="$cdn/e/500,$cdn/e/html,$cdn/e/numid,$cdn$doc_path" run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "failing endpoints: $out"
asked=$(requests | grep -v '/bundles/')
[[ $(cut -d' ' -f2 <<<"$asked" | sed 's/?.*//' | paste -sd,) == "/e/500,/e/html,/e/numid,$doc_path" ]] ||
  fail "endpoints asked: $asked"
[[ $(sed 's/.* inm=//' <<<"$asked" | sort -u) == "$etag" ]] || fail "If-None-Match not sent to each: $asked"
text=$(log_text)
grep -q "App \[ERR\] GlobalStateService: Failed from $cdn/e/500?bundleId=.* \[badResponse\] status=500 " <<<"$text" ||
  fail "no Failed from line for the 500: $(grep GlobalState <<<"$text")"
grep -q 'JSON parse' <<<"$text" && fail "the HTML page was parsed"
grep -q "Failed from $cdn/e/html\|Failed from $cdn/e/numid" <<<"$text" && fail "a 200 counted as a failure"

# No endpoint reachable on a first start: eight failures, then the error state.
closed=$(for i in $(seq 8); do printf 'https://127.0.0.1:9/c%d,' "$i"; done)
rm -rf "$support"
VELQUIN_CONFIG_ENDPOINTS="${closed%,}" run_client
[[ $(event config) == '{"state":"error","errorMessage":"No config available. Check your internet connection.","sdks":[]}' ]] ||
  fail "no endpoint: $out"
[[ $(log_text | grep -c 'GlobalStateService: Failed from https://127.0.0.1:9/c') == 8 ]] ||
  fail "not eight Failed from lines: $(log_text | grep GlobalState)"

# Offline start with the configuration and the bundle cached: running from cache, bundle ready.
run_client  # fetches both again
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "refetch: $out"
stop_cdn
run_client
[[ $(event config) == '{"state":"running","errorMessage":null,"sdks":["main"]}' ]] || fail "offline config: $out"
[[ $(event bundles) == '{"statuses":{"main":"ready"}}' ]] || fail "offline bundles: $out"
log_text | grep -q 'SdkManager \[WRN\] ETag check failed for main: ' || fail "no warning for the failed HEAD"
echo "config service: ok"
