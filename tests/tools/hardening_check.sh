# The binaries of a release tree carry Debian's hardening (dpkg-buildflags): PIE, the stack
# protector, fortified libc calls, read-only relocations and immediate binding.
#   hardening_check.sh BUILD_DIR
# Run by .ci/run on its release tree. Control-flow protection is not asked for (stack-clash
# protection is only reported): Debian 12's dpkg-buildflags sets neither.
set -euo pipefail
build=${1:?usage: hardening_check.sh BUILD_DIR}
command -v hardening-check >/dev/null || { echo "hardening-check (devscripts) is missing" >&2; exit 1; }
binaries=("$build/host/velquin" "$build/tools/velquin-logs" "$build/tools/velquin-cdn")
mapfile -t libraries < <(find "$build/app" -maxdepth 1 -name 'libApp.so*' -type f)
((${#libraries[@]} > 0)) || { echo "no libApp.so in $build/app" >&2; exit 1; }
for f in "${binaries[@]}" "${libraries[@]}"; do [[ -f $f ]] || { echo "missing: $f" >&2; exit 1; }; done
hardening-check --nocfprotection "${binaries[@]}" "${libraries[@]}"
