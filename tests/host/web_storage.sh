# What the page keeps survives a restart: localStorage, IndexedDB and a cookie written at the
# first start are read back at the second (the origin, port included, stays the same, and the
# web view's data and cookies are on disk).
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
# The page writes and reads back all three (shared with old_origins.sh).
bundle main "index.html=$(cat "$(dirname "$0")/storage_page.html")"
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

# start N: one run of the window until the page has written its data for the Nth time.
start() {
  "$VELQUIN" >"$work/window.out" 2>&1 &
  local pid=$!
  wait_until log_has "$1" 'SDK: probe written'
  sleep 1  # the cookie store and IndexedDB write behind
  kill -TERM "$pid"
  wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
}
start 1
log_text | grep -q 'SDK: probe found local=null idb=undefined cookie=none' || fail "not empty at first: $(log_text | grep probe)"
start 2
log_text | grep -q 'SDK: probe found local=ada idb=ada cookie=ada' || fail "lost at the restart: $(log_text | grep probe)"
echo "web storage: ok"
