# The demo portal and a set of right and wrong calls, type-checked with tsc against the kit's
# declaration file. TypeScript comes from scripts/lib.sh's ensure_typescript (run by .ci/run);
# without it the test is skipped.
set -euo pipefail
: "${VELQUIN_SOURCE:?}"
tsc=${VELQUIN_TSC:-$VELQUIN_SOURCE/.cache/typescript/node_modules/.bin/tsc}
if [[ ! -x $tsc ]] || ! command -v node >/dev/null; then
  echo "SKIP: no TypeScript at $tsc (scripts/lib.sh ensure_typescript installs it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$VELQUIN_SOURCE"/sdk/velquin-bridge.js "$VELQUIN_SOURCE"/sdk/velquin-bridge.d.ts "$VELQUIN_SOURCE/demo/globals.d.ts" \
  "$VELQUIN_SOURCE/demo/bundle/app.js" "$VELQUIN_SOURCE/tests/tools/portal_kit_usage.ts" "$work/"
cat >"$work/tsconfig.json" <<'JSON'
{
  "compilerOptions": {
    "allowJs": true, "checkJs": true, "noEmit": true, "strict": true,
    "target": "es2022", "module": "es2022", "moduleResolution": "bundler", "lib": ["es2022", "dom"]
  },
  "files": ["app.js", "globals.d.ts", "portal_kit_usage.ts"]
}
JSON
"$tsc" --version
"$tsc" -p "$work/tsconfig.json" || { echo "FAIL: tsc found errors" >&2; exit 1; }
echo "portal kit types: ok"
