# The Debian packages as a user gets them, on the CI machine (root): lintian, the desktop entry
# and the AppStream metainfo pass their validators; installed, `velquin --version` answers and a
# headless session of the installed client against the installed velquin-cdn fetches the
# configuration, makes the bundle ready and saves and reads a record; purged, nothing is left.
# Usage: installed_package.sh BUILD_DIR (a tree scripts/package has packaged, whose configuration
# hosts all name 127.0.0.1:PORT and which trusts the development signing key of scripts/lib.sh). It installs and removes the packages velquin and velquin-tools.
set -euo pipefail
build=$1
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
client_deb=$(ls "$build"/packages/velquin_*.deb)
tools_deb=$(ls "$build"/packages/velquin-tools_*.deb)
settings="$build/app/generated/velquin/build_config.hpp"
setting() { sed -n "s/.*$1 = \"\\(.*\\)\";/\\1/p" "$settings"; }
app_id=$(setting appId) version=$(setting version) build_number=$(setting buildNumber)
port=$(sed -n 's/.*configHosts = {"127\.0\.0\.1:\([0-9]*\)".*/\1/p' "$settings")
[[ -n $port ]] || fail "the configuration hosts of $build are not 127.0.0.1:PORT"
((EUID == 0)) || fail "installing the packages needs root"
for pkg in velquin velquin-tools; do
  [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" != *"install ok"* ]] || fail "$pkg is installed already"
done
cleanup() {
  [[ -n ${cdn_pid:-} ]] && kill "$cdn_pid" 2>/dev/null
  dpkg --purge velquin velquin-tools >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The packages themselves.
lintian --fail-on error --tag-display-limit 0 "$client_deb" "$tools_deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.txt")"
grep '^[A-Z]: ' "$work/lintian.txt" || true
dpkg-deb -x "$client_deb" "$work/staged"
desktop-file-validate "$work/staged/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate"
# Warnings and remarks are shown; errors fail.
appstreamcli validate --no-net "$work/staged/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  true
cat "$work/appstream.txt"
! grep -q '^E:' "$work/appstream.txt" || fail "appstreamcli found errors"
grep -qx "Exec=/usr/bin/velquin --gapplication-service" "$work/staged/usr/share/dbus-1/services/$app_id.service" ||
  fail "D-Bus service: $(cat "$work/staged/usr/share/dbus-1/services/$app_id.service")"

# What is on the disk before, to find what the packages leave behind.
files=$( (dpkg-deb -c "$client_deb"; dpkg-deb -c "$tools_deb") | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort -u)
absent=$(while read -r path; do [[ -z $path || -e $path ]] || echo "$path"; done <<<"$files")

dpkg -i "$client_deb" "$tools_deb" >"$work/dpkg.txt" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.txt")"
[[ $(/usr/bin/velquin --version) == "velquin $version (build $build_number)" ]] ||
  fail "installed --version: $(/usr/bin/velquin --version)"
# The library is found in its private directory, not in the linker's search path.
# (ldd's whole output first: with pipefail, grep -q stopping early would fail the pipe.)
linked=$(ldd /usr/bin/velquin)
grep -Eq 'libApp\.so\.0 => /usr/bin/\.\./lib/([a-z0-9_-]+/)?velquin/libApp\.so\.0' <<<"$linked" ||
  fail "libApp not found through the RUNPATH: $(grep libApp <<<"$linked")"

# The CDN: the configuration document naming one bundle, on the port the build's hosts name.
cdn_root="$work/cdn" doc="/pub-json-data/__quorvale-global-docs/global-app-config-doc"
mkdir -p "$cdn_root/${doc%/*}" "$cdn_root/bundles" "$work/bundle"
echo '<h1>kit</h1>' >"$work/bundle/index.html"
(cd "$work/bundle" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").write("index.html")' \
  "$cdn_root/bundles/main.zip")
# Signed with the development key, which CI's release build trusts (scripts/lib.sh).
sign_key=${VELQUIN_DEV_SIGN_KEY:-$(cd "$(dirname "$0")/../.." && pwd)/.cache/bundle-keys/dev.key}
minisign -S -s "$sign_key" -m "$cdn_root/bundles/main.zip" -t "name=main timestamp=$(date +%s)" >/dev/null ||
  fail "cannot sign the bundle with $sign_key"
printf '{"id":"pkg","all_flutter_sdks":[{"id":"main","local_path":"static-sdk-assets/main","remote_cdn_url":"https://127.0.0.1:%s","remote_path":"/bundles/main.zip"}]}\n' \
  "$port" >"$cdn_root$doc"
/usr/bin/velquin-cdn --root "$cdn_root" --port "$port" --ca-out "$work/ca.pem" --cert-dir "$work/cdn-certs" >"$work/cdn.log" 2>&1 &
cdn_pid=$!
for _ in $(seq 100); do [[ -s "$work/cdn.log" ]] && break; sleep 0.05; done
grep -q "serving" "$work/cdn.log" || fail "velquin-cdn did not start: $(cat "$work/cdn.log")"

# A release build trusts only the system's roots: the client runs in a mount namespace of its own
# whose system bundle also holds the CDN's throw-away root, so nothing outside $work changes.
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/roots.pem"
export HOME="$work/home" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TMPDIR"
unshare --mount --propagation private -- sh -c \
  'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && exec /usr/bin/velquin --headless' sh "$work/roots.pem" \
  >"$work/out" 2>"$work/err" <<'EOF_REQ' || fail "headless session: $(cat "$work/err")"
{"id":1,"args":[{"action":"SAVE","namespace":"projects","projectId":"p1","key":"k","payload":{"n":1}}]}
{"id":2,"args":[{"action":"READ","namespace":"projects","projectId":"p1","key":"k"}]}
EOF_REQ
out=$(cat "$work/out")
jq -se 'any(.[]; .event == "config" and .state == "running" and .sdks == ["main"])' <<<"$out" >/dev/null ||
  fail "configuration not fetched: $out"
jq -se 'any(.[]; .event == "bundles" and .statuses == {"main":"ready"})' <<<"$out" >/dev/null ||
  fail "bundle not ready: $out"
jq -se 'any(.[]; .id == 2 and .result.data == {"n":1})' <<<"$out" >/dev/null || fail "READ after SAVE: $out"
[[ -s "$XDG_DATA_HOME/$app_id/static-sdk-assets/main/index.html" ]] || fail "no unpacked bundle"
kill "$cdn_pid" && wait "$cdn_pid" 2>/dev/null || true
cdn_pid=

dpkg --purge velquin velquin-tools >"$work/dpkg.txt" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.txt")"
left=$(while read -r path; do [[ -z $path || ! -e $path ]] || echo "$path"; done <<<"$absent")
[[ -z $left ]] || fail "left behind after purge: $left"
for deb in "$client_deb" "$tools_deb"; do
  echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
done
echo "installed package: ok"
