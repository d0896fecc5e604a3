# The portal kit in sdk/ is what the generator makes of the library's action table.
set -euo pipefail
: "${VELQUIN_BRIDGE_KIT:?}" "${VELQUIN_SOURCE:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$VELQUIN_BRIDGE_KIT" "$work/kit"
for file in velquin-bridge.js velquin-bridge.d.ts; do
  diff -u "$VELQUIN_SOURCE/sdk/$file" "$work/kit/$file" >&2 || {
    echo "FAIL: sdk/$file is not what the action table gives; regenerate it with" \
      "'cmake --build <build dir> --target bridge-kit' and commit it" >&2
    exit 1
  }
done
echo "portal kit up to date"
