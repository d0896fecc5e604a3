# The portal's page in a real window reads the user's routes under their sandbox header: an
# image, audio, a font and a fetch() of "/downloaded-files/" all work (a browser applies the
# header to documents only), while a lesson page from that route, shown in an iframe, runs its
# script in an opaque origin of its own: the portal cannot reach into it and it cannot reach the
# portal's origin.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn

files="$support/downloaded-files"
mkdir -p "$files"
echo '{"lesson":1}' >"$files/data.json"
font=$(find /usr/share/fonts -name '*.ttf' -print -quit)
[[ -n "$font" ]] || fail "no TrueType font on this system"
cp "$font" "$files/font.ttf"
python3 - "$files" <<'PY'
import struct, sys, wave, zlib
d = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xff\x00\x00" * 3 for _ in range(2))
with open(d + "/pic.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
with wave.open(d + "/tone.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"\0\0" * 16000)
PY
cat >"$files/lesson.html" <<'HTML'
<!doctype html><script>
let reached = 'no';
try { reached = parent.document.title ? 'yes' : 'no'; } catch (e) { reached = 'no'; }
parent.postMessage('origin=' + window.origin + ' portal-reachable=' + reached, '*');
const own = new Image();
own.onload = () => parent.postMessage('own image ' + own.naturalWidth + 'x' + own.naturalHeight, '*');
own.onerror = () => parent.postMessage('own image failed', '*');
own.src = 'pic.png';
</script>
HTML
bundle main "index.html=<!doctype html><html><head><meta charset=utf-8><title>sandbox test</title></head><body>
<script>
const say = (text) => console.log('sandbox ' + text);
window.webkit.messageHandlers.AppBridge.postMessage({ action: 'READY' });
fetch('/downloaded-files/data.json').then((r) => r.text()).then((t) => say('fetch: ' + t.trim()), () => say('fetch: failed'));
const image = new Image();
image.onload = () => say('image: ' + image.naturalWidth + 'x' + image.naturalHeight);
image.onerror = () => say('image: failed');
image.src = '/downloaded-files/pic.png';
const audio = new Audio();
audio.onloadedmetadata = () => say('audio: ' + audio.duration.toFixed(1));
audio.onerror = () => say('audio: failed');
audio.src = '/downloaded-files/tone.wav';
new FontFace('Lesson', 'url(/downloaded-files/font.ttf)').load().then(() => say('font: loaded'), () => say('font: failed'));
window.addEventListener('message', (e) => say('lesson: ' + e.data + ' from=' + e.origin));
const frame = document.createElement('iframe');
frame.onload = () => { let d = null; try { d = frame.contentDocument; } catch (e) {} say('lesson document: ' + (d ? 'reachable' : 'closed')); };
frame.src = '/downloaded-files/lesson.html';
document.body.appendChild(frame);
</script></body></html>"
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

"$VELQUIN" >"$work/window.out" 2>&1 &
pid=$!
want=('sandbox fetch: {"lesson":1}' 'sandbox image: 3x2' 'sandbox audio: 2.0' 'sandbox font: loaded'
  'sandbox lesson: origin=null portal-reachable=no from=null' 'sandbox lesson document: closed'
  'sandbox lesson: own image 3x2 from=null')
for _ in $(seq 120); do
  text=$(log_text || true)
  missing=0
  for line in "${want[@]}"; do grep -qF "SDK: $line" <<<"$text" || missing=1; done
  ((missing == 0)) && break
  kill -0 "$pid" 2>/dev/null || fail "the client died: $(tail -5 "$work/window.out")"
  sleep 0.5
done
kill -TERM "$pid"
wait "$pid" || fail "the client exited with $?: $(tail -5 "$work/window.out")"
text=$(log_text)
for line in "${want[@]}"; do
  grep -qF "SDK: $line" <<<"$text" || fail "missing: $line; got: $(grep -E 'sandbox|ERR' <<<"$text" | tail -8)"
done
echo "server sandbox: ok"
