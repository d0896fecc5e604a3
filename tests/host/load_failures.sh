# The portal's web view and a checkout's web view answer a failed load alike, in the real window:
# a server whose certificate nothing vouches for, and a port where nothing listens. Each gives the
# same failure (the same type in the log line) and the view's own error view. The log quotes
# the address without the name and password it carries. Screenshots land in
# $VELQUIN_SHOTS (default: the work directory).
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots" "$work/untrusted"
start_cdn

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
untrusted_port=$(free_port)
closed_port=$(free_port)  # nothing listens there
echo '<!doctype html><title>untrusted</title>' >"$work/untrusted/page.html"
# Made here and signed by itself: no authority of the system or of the client vouches for it.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$work/untrusted.key" -out "$work/untrusted.crt" 2>/dev/null
(cd "$work/untrusted" && exec openssl s_server -quiet -WWW -accept "$untrusted_port" \
  -cert "$work/untrusted.crt" -key "$work/untrusted.key") >/dev/null 2>&1 &
untrusted_pid=$!
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_until -t 10 -p "$untrusted_pid" listening "$untrusted_port"
own_display
trap 'kill $untrusted_pid $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT

# The portal goes to the address itself (the main view) or opens it as a checkout.
portal_for() {  # portal_for VIEW URL
  if [[ $1 == main ]]; then
    echo "<!doctype html><body><script>location.href = '$2';</script></body>"
  else
    echo "<!doctype html><body><script>
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
bridge({ action: 'READY' });
bridge({ action: 'OPEN_WEBVIEW', payload: { url: '$2' } }).then((a) => console.log('probe answered ' + JSON.stringify(a)));
</script></body>"
  fi
}

# VIEW  FAILURE  ADDRESS  ERROR VIEW'S PICTURE
rows="main     untrusted https://localhost:$untrusted_port/page.html error.png
payment  untrusted https://localhost:$untrusted_port/page.html payment-error.png
main     refused   https://ada:secret@localhost:$closed_port/page.html    error.png
payment  refused   https://ada:secret@localhost:$closed_port/page.html    payment-error.png"

declare -A type_of
while read -r view failure url picture; do
  row="$view-$failure"
  export XDG_DATA_HOME="$work/data-$row"
  logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
  bundle main "index.html=$(portal_for "$view" "$url")"
  config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
  VELQUIN_SCREENSHOT_DIR="$work/shots-$row" "$VELQUIN" >"$work/window-$row.out" 2>&1 &
  pid=$!
  wait_until -l "$work/window-$row.out" -m "$row: no error view ($picture)" test -s "$work/shots-$row/$picture"
  cp "$work/shots-$row/$picture" "$shots/$row.png"
  kill -TERM "$pid"
  wait "$pid" || fail "$row: the client exited with $?: $(tail -5 "$work/window-$row.out")"
  # The log quotes the address without its user information.
  shown=${url/ada:secret@/}
  log_text | grep -q secret && fail "$row: the log quotes the address's password: $(log_text | grep secret | head -3)"
  line=$(log_text | grep -F "Load failed (" | grep -F "): ${shown}" | head -n 1)
  [[ -n $line ]] || fail "$row: no load failure logged: $(log_text | grep -iE 'load|certificate' | tail -5)"
  type_of[$row]=$(sed -n 's/.*Load failed (\([^)]*\)).*/\1/p' <<<"$line")
  if [[ $failure == untrusted ]]; then
    log_text | grep -qF "Certificate not trusted: $url" || fail "$row: the certificate was not refused: $line"
  fi
done <<<"$rows"

for failure in untrusted refused; do
  [[ ${type_of[main-$failure]} == "${type_of[payment-$failure]}" ]] ||
    fail "$failure: the main view says ${type_of[main-$failure]}, the payment view ${type_of[payment-$failure]}"
done
[[ ${type_of[main-untrusted]} != "${type_of[main-refused]}" ]] || fail "the two failures look alike"
echo "load failures: ok (${type_of[main-untrusted]}, ${type_of[main-refused]}; screenshots in $shots)"
