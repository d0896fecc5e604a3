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

# The error table against what reads it and what it stands for: the README names every type that
# carries a text, every text is written by the code (its fixed parts are in the sources), and every
# text the handlers write themselves is in the table.
"$VELQUIN_BRIDGE_KIT" --error-texts >"$work/errors"
for source in $(cut -f1 "$work/errors" | sort -u); do
  grep -q "\`$source\`" "$VELQUIN_SOURCE/README.md" || {
    echo "FAIL: README.md does not name $source, which carries error texts to the page" >&2
    exit 1
  }
done
python3 - "$work/errors" "$VELQUIN_SOURCE" <<'PY'
import pathlib, re, sys
rows = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[1], encoding="utf-8")]
root = pathlib.Path(sys.argv[2])
files = [p for d in ("app", "host") for p in (root / d).rglob("*")
         if p.suffix in (".cpp", ".hpp") and p.name != "error_answers.cpp"]
# The sources as their literals read: adjacent literals joined, escaped quotes undone.
code = "\n".join(re.sub(r'"\s*\n\s*"', "", p.read_text(encoding="utf-8")).replace('\\"', '"') for p in files)
def written(part):
    # A part the code writes whole, or puts together from two texts (an action's name and the
    # rest, a prefix and a named constant).
    return part in code or any(part[:k] in code and part[k:] in code for k in range(8, len(part) - 7))
failures = []
for source, text in rows:
    for part in text.split("{}"):
        if len(part) >= 6 and not written(part):
            failures.append(f"{source} text {text!r}: {part!r} is written nowhere")
# Texts the handlers answer themselves: a literal at the start of a failure. "item is" is BATCH_READ's
# reason for a null item: logged, never answered.
fixed = [text.split("{}")[0] for _, text in rows] + ["item is "]
# EXTRACT_ZIP answers the archive reader's own texts.
answer = re.compile(r'\b(?:failureResult|failCall|rejectCall|failed|MethodResult::failure|archiveError|ioError)\("((?:[^"\\]|\\.)+)"'
                    r'|StoreError\{"((?:[^"\\]|\\.)+)"|ZipError\{ZipError::Kind::\w+,\s*"((?:[^"\\]|\\.)+)"')
for p in files:
    if not str(p.relative_to(root)).startswith(("app/actions", "app/bridge", "app/payments", "host/payment",
                                                 "app/files/zip_extract")):
        continue
    for found in answer.findall(p.read_text(encoding="utf-8")):
        literal = next(group for group in found if group).replace('\\"', '"')
        if not any(start and (literal.startswith(start) or start.startswith(literal)) for start in fixed):
            failures.append(f"{p.relative_to(root)}: answers {literal!r}, which is not in app/actions/error_answers.cpp")
if failures:
    print("FAIL:\n  " + "\n  ".join(failures), file=sys.stderr)
    sys.exit(1)
PY
echo "portal kit up to date"
