# The demo portal on a local CDN: `start_demo_cdn BUILD_DIR` builds the CDN's directory from
# demo/ (the bundle, an encrypted audio track, the checkout pages and payment callback, the
# configuration document),
# starts velquin-cdn on it and points the client at it through its development settings.
# Sets demo_cdn (its address) and demo_cdn_pid.

# The development signing key (scripts/lib.sh makes it): the CDN signs each archive with it on
# request, as <archive>.minisig, unless a signature file lies beside the archive.
velquin_dev_sign_key="${VELQUIN_DEV_SIGN_KEY:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/bundle-keys/dev.key}"

# start_velquin_cdn BINARY ROOT CA_OUT LOG [RULES]: starts velquin-cdn on ROOT and waits for the
# line that names its address. Sets velquin_cdn_url and velquin_cdn_pid.
start_velquin_cdn() {
  local binary=$1 root=$2 ca=$3 log=$4 rules=${5:-} sign=()
  [[ -s $velquin_dev_sign_key ]] && sign=(--sign-key "$velquin_dev_sign_key")
  "$binary" --root "$root" --ca-out "$ca" --cert-dir "${ca%/*}/cdn-certs" ${rules:+--rules "$rules"} "${sign[@]}" >"$log" &
  velquin_cdn_pid=$!
  for _ in $(seq 100); do [[ -s "$log" ]] && break; sleep 0.05; done
  velquin_cdn_url="https://127.0.0.1:$(head -n 1 "$log" | sed 's/.*://')"
}

start_demo_cdn() {
  local build=$1 root="$1/demo-cdn"
  local key=000102030405060708090a0b0c0d0e0f iv=a0a1a2a3a4a5a6a7a8a9aaabacad0000
  rm -rf "$root"
  mkdir -p "$root/bundles" "$root/media" "$root/pub-json-data/__quorvale-global-docs"
  cp -r "$VELQUIN_ROOT/demo/cdn/." "$root/"
  # A minute and a half of a slow melody (long enough to watch its progress), encrypted as the
  # portal ships protected audio (AES-128 in counter mode).
  python3 - "$root/media/tone.wav" <<'PY'
import math, struct, sys, wave
rate, seconds, beat = 22050, 90, 0.5
notes = [262, 330, 392, 523, 392, 330, 294, 349, 440, 587, 440, 349]
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate)
    step = int(rate * beat)
    for n in range(int(seconds / beat)):
        f = notes[n % len(notes)]
        w = 2 * math.pi * f / rate
        # Each note fades out over its beat; the last one fades the track out.
        out.writeframes(b"".join(struct.pack("<h", int(7000 * math.sin(w * i) * (1 - i / step) ** 2)) for i in range(step)))
PY
  openssl enc -aes-128-ctr -nosalt -K "$key" -iv "$iv" -in "$root/media/tone.wav" -out "$root/media/tone.enc"
  rm "$root/media/tone.wav"

  # The shop's payment callback confirms the order and sends the buyer on, as shops do, with a
  # Location relative to itself.
  echo '/payment/process-payment-callback redirect /order-confirmation?ids=D-1001&totalOrderAmount=12.50' \
    >"$build/demo-cdn-rules"
  start_velquin_cdn "$build/tools/velquin-cdn" "$root" "$build/demo-ca.pem" "$build/demo-cdn.log" "$build/demo-cdn-rules"
  demo_cdn_pid=$velquin_cdn_pid demo_cdn=$velquin_cdn_url

  local staging="$build/demo-bundle"
  rm -rf "$staging" && cp -r "$VELQUIN_ROOT/demo/bundle" "$staging"
  # The pages use the bridge kit as a portal would ship it: inside the bundle.
  cp "$VELQUIN_ROOT/sdk/velquin-bridge.js" "$staging/"
  # DEMO_SELF_TEST=1 makes the portal press its own buttons and report to the console (tests).
  printf 'window.DEMO = { cdn: "%s", keyHex: "%s", ivHex: "%s", selfTest: %s };\n' "$demo_cdn" "$key" "$iv" \
    "$([[ ${DEMO_SELF_TEST:-} == 1 ]] && echo true || echo false)" >"$staging/demo-config.js"
  python3 - "$staging" "$root/bundles/demo.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
  printf '{"id":"demo","all_flutter_sdks":[{"id":"demo","local_path":"static-sdk-assets/demo","remote_cdn_url":"%s","remote_path":"/bundles/demo.zip"}]}\n' \
    "$demo_cdn" >"$root/pub-json-data/__quorvale-global-docs/global-app-config-doc"
  export VELQUIN_EXTRA_CA_FILE="$build/demo-ca.pem"
  export VELQUIN_CONFIG_ENDPOINTS="$demo_cdn/pub-json-data/__quorvale-global-docs/global-app-config-doc"
}
