# Shared by the front-door scripts: Debian packages and the CMake configure/build steps.

# The Debian release this runs on ("12", "13"), from os-release; the package list and the packages
# made (scripts/package) depend on it.
velquin_debian_release() { (source /etc/os-release && echo "${VERSION_ID:-}"); }

# Everything the build, the client and the tests need from Debian 12 and 13.
VELQUIN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libssl-dev openssl nlohmann-json3-dev libzip-dev libcurl4-openssl-dev
  libgtk-4-dev libadwaita-1-dev libwebkitgtk-6.0-dev
  libgtest-dev clang-format
  xvfb xauth xdotool dbus-daemon jq python3 curl python3-dbus python3-gi ca-certificates nodejs
  # The action table reads the machine's addresses with ip(8) to hold GET_NETWORK_ADDRESSES to them.
  iproute2
  # Signs the demo and test bundles (and is what portal developers sign with); zip packs them in
  # the portal kit's quick start.
  minisign zip
  # What the client's package depends on for media (mp4 and WebM in the web view).
  gstreamer1.0-libav gstreamer1.0-plugins-good
  # GLib's proxy resolvers (desktop settings, environment) and the desktop's settings store, which
  # the system proxy test sets on a private session bus.
  glib-networking gsettings-desktop-schemas dconf-gsettings-backend dconf-service libglib2.0-bin
  # The playback test makes its clips with GStreamer (x264enc is in the ugly set).
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
  # The media controls test: the desktop's MPRIS client.
  playerctl
  # The keys test: a window manager, which full screen needs.
  openbox
  # Window tests on Wayland: GNOME's compositor, headless (tests/host/lib.sh's own_compositor).
  mutter
  # The accessibility test: the accessibility bus and what a screen reader reads it with.
  at-spi2-core python3-pyatspi
  # A desktop's everyday package, which makes GLib autolaunch a session bus per X display: the
  # suite proves that its tests stay hermetic with it.
  dbus-x11
  # The window tests' Wayland runs: GNOME's compositor, headless, and the launcher's GTK bindings.
  mutter gir1.2-gtk-4.0
  # The Debian packages (scripts/package) and their checks.
  dpkg-dev file lintian desktop-file-utils appstream
  # hardening-check, for the hardening of the release build (tests/tools/hardening_check.sh).
  devscripts
  # The loops' other reactor, which CI still builds (VELQUIN_ASIO_BACKEND=io_uring).
  liburing-dev
  # The content-coding tests' server compresses with it.
  zstd
)
# Boost: 1.81 on Debian 12; 1.83 on 13, where Boost.URL is a compiled library of its own package.
case $(velquin_debian_release) in
  12) VELQUIN_PACKAGES+=(libboost1.81-dev) ;;
  *) VELQUIN_PACKAGES+=(libboost1.83-dev libboost-url1.83-dev) ;;
esac

# Installs the packages that are missing; does nothing (and needs no network) when all are there.
ensure_packages() {
  local missing=()
  for pkg in "${VELQUIN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  # Waits for another apt that holds the lock rather than fail.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
}

# TypeScript for the type check of the portal kit (tests/tools/portal_kit_types.sh), from the npm
# registry into .cache/typescript, once; npm from Debian when the machine has none.
ensure_typescript() {
  local dir="$VELQUIN_ROOT/.cache/typescript"
  [[ -x $dir/node_modules/.bin/tsc ]] && return 0
  if ! command -v npm >/dev/null; then
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error typescript@5.6.3 >/dev/null
}

# Vite for the portal kit's quick start (tests/host/quick_start.sh), from the npm registry into
# .cache/vite, once, like ensure_typescript.
ensure_vite() {
  local dir="$VELQUIN_ROOT/.cache/vite"
  [[ -x $dir/node_modules/.bin/vite ]] && return 0
  ensure_typescript
  # Vite 8 needs Node.js 20.19 or 22.12 (Debian 12's own is 18): without it the quick start's
  # test is skipped, saying why.
  node -e 'const [a, b] = process.versions.node.split(".").map(Number);
process.exit(a > 22 || (a === 22 && b >= 12) || (a === 20 && b >= 19) ? 0 : 1)' || return 0
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error vite@8.4.6 >/dev/null
}

# Fails when a C++ file of the tree differs from what clang-format makes of it (.clang-format).
check_formatting() {
  find "$VELQUIN_ROOT"/app "$VELQUIN_ROOT"/host "$VELQUIN_ROOT"/tools "$VELQUIN_ROOT"/bench "$VELQUIN_ROOT"/tests \
    -name '*.cpp' -o -name '*.hpp' | xargs clang-format --dry-run -Werror
}

# The development signing keys under .cache/bundle-keys/, made once with minisign (no password:
# they only ever sign demo and test bundles): dev.key signs, next.key stands for the key a
# rotation moves to. Prints the CMake argument that builds both public keys in; scripts/run,
# scripts/test, the benchmarks and CI pass it. A release build sets its own keys.
dev_bundle_key_args() {
  local dir="$VELQUIN_ROOT/.cache/bundle-keys" name
  mkdir -p "$dir" && chmod 700 "$dir"
  for name in dev next; do
    [[ -s $dir/$name.pub && -s $dir/$name.key ]] && continue
    # Made beside and renamed, so that a parallel run never sees half a pair.
    minisign -G -W -f -p "$dir/$name.pub.$$" -s "$dir/$name.key.$$" >/dev/null
    mv "$dir/$name.key.$$" "$dir/$name.key" && mv "$dir/$name.pub.$$" "$dir/$name.pub"
  done
  echo "-DVELQUIN_BUNDLE_PUBLIC_KEYS=$(sed -n 2p "$dir/dev.pub");$(sed -n 2p "$dir/next.pub")"
}

# How many compile jobs and tests run at once: VELQUIN_JOBS, or every core.
velquin_jobs() { echo "${VELQUIN_JOBS:-$(nproc)}"; }

# configure_and_build BUILD_DIR BUILD_TYPE [CMAKE ARGS...]
# Warnings are errors in these builds (the developers', CI's and the benchmarks'), not in a
# plain cmake build.
configure_and_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$VELQUIN_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELQUIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" --parallel "$(velquin_jobs)"
}

VELQUIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
