# Signed bundles against a local CDN, with signatures made by the minisign tool: a good one, a
# tampered archive, no signature, another key, another entry's name, an older timestamp, the
# legacy form and the key a rotation moves to. Only the good and the rotated bundle are unpacked.
# The build trusts the development keys dev and next of scripts/lib.sh (.cache/bundle-keys/).
keys=${VELQUIN_BUNDLE_KEYS_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/.cache/bundle-keys}
# The CDN serves only the signature files this test writes.
VELQUIN_DEV_SIGN_KEY=none
source "$(dirname "$0")/cdn_lib.sh"
[[ -s $keys/dev.key && -s $keys/next.key ]] || fail "no development keys in $keys (scripts/lib.sh makes them)"
minisign -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
start_cdn
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
archive="$cdn_root/bundles/main.zip"
index="$support/static-sdk-assets/main/index.html"
now=$(date +%s)

# sign KEY FORM NAME TIMESTAMP: main.zip.minisig as minisign makes it. FORM: hashed (minisign's
# default), legacy (-l), none (no signature file), huge (4 MiB of junk after a good signature) or
# tampered (the archive changes afterwards).
sign() {
  local key=$1 form=$2 comment="name=$3 timestamp=$4"
  rm -f "$archive.minisig"
  case $form in
    none) return ;;
    legacy) minisign -S -l -s "$key" -m "$archive" -t "$comment" >/dev/null ;;
    *) minisign -S -s "$key" -m "$archive" -t "$comment" >/dev/null ;;
  esac
  # A signature file far larger than any signature: refused before it is read into memory.
  if [[ $form == huge ]]; then
    minisign -S -s "$key" -m "$archive" -t "$comment" >/dev/null
    head -c 4M /dev/zero | tr '\0' 'x' >>"$archive.minisig"
  fi
  if [[ $form == tampered ]]; then
    bundle main 'index.html=<h1>changed after signing</h1>'
  fi
}

# A fresh installation per case; an update case first installs a good bundle signed now and then
# meets the case's archive under a new ETag. Expected: ready (the case's bundle is unpacked),
# error (nothing is), kept (the installed bundle stays in use).
while IFS='|' read -r name key form signed_for stamp update expect failure; do
  [[ -z $name ]] && continue
  rm -rf "$support"
  if [[ $update == update || $update == forget ]]; then
    bundle main 'index.html=<h1>installed</h1>'
    sign "$keys/dev.key" hashed main "$now"
    run_client
    [[ $(cat "$index") == '<h1>installed</h1>' ]] || fail "$name: the first bundle was not installed: $out"
    sleep 1  # a new modification time, so a new ETag
  fi
  # forget: the page deletes the bundle's ETag record, as any page may, before the older bundle
  # comes; the installed timestamp is not in that record.
  if [[ $update == forget ]]; then
    out=$(echo '{"id":1,"args":[{"action":"DELETE","path":"__global/sdk-etag-main"}]}' | "$VELQUIN" --headless)
    [[ $(jq -c 'select(.id == 1)' <<<"$out") == '{"id":1,"result":null}' ]] || fail "$name: DELETE: $out"
  fi
  bundle main "index.html=<h1>$name</h1>"
  sign "${key/#@/$work/}" "$form" "$signed_for" "$((now + stamp))"
  run_client
  case $expect in
    ready)
      [[ $(event bundles) == '{"statuses":{"main":"ready"}}' && $(cat "$index") == "<h1>$name</h1>" ]] ||
        fail "$name: not installed: $out" ;;
    error)
      [[ $(event bundles) == '{"statuses":{"main":"error"}}' && ! -e $index ]] || fail "$name: installed: $out" ;;
    kept)
      [[ $(event bundles) == '{"statuses":{"main":"ready"}}' && $(cat "$index") == '<h1>installed</h1>' ]] ||
        fail "$name: the installed bundle was replaced: $out" ;;
  esac
  if [[ -n $failure ]]; then
    log_text | grep -qF "SdkManager [ERR] Signature check failed for main: $failure" ||
      fail "$name: no log line naming '$failure': $(log_text | grep SdkManager)"
  else
    log_text | grep -q 'Signature check failed' && fail "$name: $(log_text | grep 'Signature check')"
  fi
  echo "$name: $expect"
done <<EOF_CASES
good|$keys/dev.key|hashed|main|0|new|ready|
rotated|$keys/next.key|hashed|main|0|new|ready|
tampered|$keys/dev.key|tampered|main|0|new|error|signature does not match the archive
no signature|$keys/dev.key|none|main|0|new|error|no signature
huge signature|$keys/dev.key|huge|main|0|new|error|no signature (Response too large: more than 65536 bytes
other key|@other.key|hashed|main|0|new|error|signed by unknown key $(printf '%16s' "$(sed -n 's/.*public key //p' "$work/other.pub")" | tr ' ' 0)
other name|$keys/dev.key|hashed|portal|0|new|error|signed for "portal", not "main"
legacy form|$keys/dev.key|legacy|main|0|new|error|legacy (not pre-hashed) signature refused
older timestamp|$keys/dev.key|hashed|main|-60|update|kept|timestamp $((now - 60)) is older than the installed bundle's $now
older after the page's DELETE|$keys/dev.key|hashed|main|-60|forget|kept|timestamp $((now - 60)) is older than the installed bundle's $now
same timestamp|$keys/dev.key|hashed|main|0|update|ready|
tampered update|$keys/dev.key|tampered|main|0|update|kept|signature does not match the archive
EOF_CASES
echo "signed bundles: ok"
