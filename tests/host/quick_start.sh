# The portal kit's quick start, as docs/portal-kit.md gives it: its files taken from the document,
# type-checked with tsc, built with Vite, zipped, signed with minisign, served by velquin-cdn and
# shown in the window of a development build. First Vite's default build (asset paths from the
# server's root): the error view, and the log names the failed /assets/… loads, also in the READY
# time-out's line. Then the document's build (base './'): the portal runs. Vite and TypeScript come
# from scripts/lib.sh (ensure_vite, ensure_typescript); without them the test is skipped.
# Screenshots land in $VELQUIN_SHOTS (default: the work directory).
set -euo pipefail
: "${VELQUIN_SOURCE:?}"
cache=$VELQUIN_SOURCE/.cache
if [[ ! -x $cache/vite/node_modules/.bin/vite || ! -x $cache/typescript/node_modules/.bin/tsc ]] ||
  ! command -v node >/dev/null; then
  echo "SKIP: no Vite or TypeScript under $cache (scripts/lib.sh ensure_vite, ensure_typescript)"
  exit 77
fi
# Vite 8 runs on Node.js 20.19 or 22.12 and later (Debian 12's own Node.js is 18).
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
process.exit(a > 22 || (a === 22 && b >= 12) || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "SKIP: Node.js $(node --version) is older than Vite 8 needs (20.19 or 22.12)"
  exit 77
fi
source "$(dirname "$0")/cdn_lib.sh"
shots=${VELQUIN_SHOTS:-$work/shots}
mkdir -p "$shots"

# The project: the document's files, the kit beside the sources, the tools from the cache.
project="$work/hello-portal"
mkdir -p "$project/src"
python3 - "$VELQUIN_SOURCE/docs/portal-kit.md" "$project" <<'PY'
import os, re, sys, textwrap
text = open(sys.argv[1]).read()
files = re.findall(r"^ *`([\w./-]+)`:\n\n( *)```\w*\n(.*?)^\2```", text, re.S | re.M)
names = [name for name, _, _ in files]
for needed in ("package.json", "vite.config.ts", "tsconfig.json", "index.html", "src/main.ts", "src/style.css"):
    assert needed in names, f"the quick start has no {needed} (it has {names})"
for name, indent, body in files:
    path = os.path.join(sys.argv[2], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").write(textwrap.dedent(body))
PY
cp "$VELQUIN_SOURCE/sdk/velquin-bridge.js" "$VELQUIN_SOURCE/sdk/velquin-bridge.d.ts" "$project/src/"
ln -s "$cache/vite/node_modules" "$project/node_modules"
(cd "$project" && "$cache/typescript/node_modules/.bin/tsc" -p .) || fail "tsc refused the quick start"

start_cdn
own_display
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
# pack BASE: the project built with that base, zipped and signed as the document does.
pack() {
  rm -rf "$project/dist" "$cdn_root/bundles/hello.zip"*
  (cd "$project" && node node_modules/vite/bin/vite.js build --base "$1" --logLevel warn) || fail "vite build failed"
  (cd "$project/dist" && zip -qr "$cdn_root/bundles/hello.zip" .)
  minisign -S -s "$velquin_dev_sign_key" -m "$cdn_root/bundles/hello.zip" \
    -t "name=hello timestamp=$(date +%s)" >/dev/null || fail "minisign could not sign"
}
config "[{\"id\":\"hello\",\"local_path\":\"static-sdk-assets/hello\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/hello.zip\"}]"

# 1. Vite's default base: the page's own script and stylesheet are asked for at the server's root.
pack /
grep -q '"/assets/' "$project/dist/index.html" || fail "the default build has no root paths: $(cat "$project/dist/index.html")"
VELQUIN_SHELL_TIMEOUTS=30000,30000,2000 VELQUIN_SCREENSHOT_DIR="$work/absolute" run_window_until "$work/absolute/error.png"
cp "$work/absolute/error.png" "$shots/quick-start-absolute-paths.png"
text=$(log_text)
script=$(cd "$project/dist/assets" && ls index-*.js)
grep -q "AppShell \[ERR\] WebView error \[subresource\]: HTTP:404 (The server answered 404) url=https://localhost:[0-9]*/assets/$script" <<<"$text" ||
  fail "the failed script load was not logged: $(grep -E 'WebView|ERR' <<<"$text" | tail -5)"
grep -q "SDK TIMED OUT after 15s — no READY received; files of the page that failed to load: https://localhost:[0-9]*/assets/index-.* (HTTP:404)" <<<"$text" ||
  fail "the time-out line does not name the failed loads: $(grep 'TIMED OUT' <<<"$text")"

# 2. The document's build: relative paths, and the portal runs.
export XDG_DATA_HOME="$work/data-relative"
logdir="$XDG_DATA_HOME/$VELQUIN_APP_ID/k9m2x7f4"
pack ./
VELQUIN_SCREENSHOT_DIR="$work/relative" run_window_until "$work/relative/running.png"
cp "$work/relative/running.png" "$shots/quick-start-running.png"
text=$(log_text)
grep -q 'SDK: hello-portal: running on Velquin' <<<"$text" || fail "the portal did not run: $(grep -E 'SDK|ERR' <<<"$text" | tail -5)"
grep -q 'WebView error' <<<"$text" && fail "a load failed: $(grep 'WebView error' <<<"$text")"
grep -q 'hello-portal: Error\|SDK TIMED OUT' <<<"$text" && fail "the portal failed: $(grep -E 'hello-portal|TIMED' <<<"$text")"
echo "quick start: ok (screenshots in $shots)"
