# The desktop's media controls on a private session bus: what the portal's page says through
# navigator.mediaSession shows as one MPRIS player named after the client (its bus name, identity,
# desktop entry), with the page's title, artist, album and artwork (a file the desktop can read);
# playerctl's presses reach the page's handlers, and pausing pauses its audio. One table: a
# lesson from the bundle, and protected audio through /decrypt-audio. The player goes when the
# page goes (a press on "next" that leaves it) and when the client ends; a frame inside the page
# never drives it.
source "$(dirname "$0")/cdn_lib.sh"
start_private_bus
display_pid=""
trap 'kill $display_pid $bus_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display
start_cdn
export XDG_CACHE_HOME="$work/cache"
player=${VELQUIN_APP_ID//[^A-Za-z0-9_]/_}
bus_name="org.mpris.MediaPlayer2.$player"

staging="$work/bundle"
mkdir -p "$staging" "$support/downloaded-files/lesson"
python3 - "$staging" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\x20\x60\xc0" * 8 for _ in range(8))
with open(f"{folder}/art.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
# Half a minute of AAC, so that it plays on through the test.
gst-launch-1.0 -q audiotestsrc num-buffers=1300 ! audioconvert ! avenc_aac ! aacparse ! mp4mux ! \
  filesink location="$staging/tone.m4a" || fail "could not make the lesson's audio"
key=000102030405060708090a0b0c0d0e0f iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
openssl enc -aes-128-ctr -K $key -iv $iv -in "$staging/tone.m4a" -out "$support/downloaded-files/lesson/tone.enc"
cat >"$staging/done.html" <<'EOF'
<!doctype html><script>console.log('probe left the lesson')</script>
EOF

# page CASE: the lesson page; "protected" plays the encrypted copy through a stream session.
page() {
  cat <<EOF
<!doctype html><title>Course</title><body><audio id="lesson" loop></audio><script>
const say = (text) => console.log('probe ' + text);
const bridge = (m) => window.webkit.messageHandlers.AppBridge.postMessage(m);
const audio = document.getElementById('lesson');
audio.muted = true;  // any page may start muted audio; the controls work the same
audio.onplaying = () => say('playing');
audio.onpause = () => say('paused');
navigator.mediaSession.metadata = new MediaMetadata({ title: 'Lesson 42: Tides', artist: 'Dr. Wave',
  album: 'Oceans 101', artwork: [{ src: 'art.png', sizes: '8x8', type: 'image/png' }] });
navigator.mediaSession.setActionHandler('pause', () => { say('pause pressed'); audio.pause(); });
navigator.mediaSession.setActionHandler('play', () => { say('play pressed'); audio.play(); });
navigator.mediaSession.setActionHandler('seekto', (d) => { say('seek to ' + d.seekTime); audio.currentTime = d.seekTime; });
navigator.mediaSession.setActionHandler('nexttrack', () => { say('next pressed'); location.href = 'done.html'; });
(async () => {
  await bridge({ action: 'READY' });
  let src = 'tone.m4a';
  if ('$1' === 'protected') {
    const stream = await bridge({ action: 'INIT_STREAM', payload: { assetId: 'lesson', keyHex: '$key', ivHex: '$iv' } });
    src = '/decrypt-audio?sid=' + encodeURIComponent(stream.streamId) + '&p=lesson/tone.enc';
  }
  audio.src = src;
  audio.play().catch((e) => say('refused ' + e.name));
  // A frame of the page says something else; only the window's own document reaches the desktop.
  const frame = document.createElement('iframe');
  frame.srcdoc = '<script>navigator.mediaSession.metadata = new MediaMetadata({ title: "Intruder" });<\/script>';
  document.body.append(frame);
})().catch((e) => say('failed ' + e.message));
</script></body>
EOF
}

mpris() {  # mpris INTERFACE PROPERTY: the player's property as gdbus prints it
  gdbus call --session -d "$bus_name" -o /org/mpris/MediaPlayer2 -m org.freedesktop.DBus.Properties.Get "$1" "$2"
}
gone() { ! playerctl -l 2>/dev/null | grep -qx "$player"; }
status_is() { [[ $(playerctl -p "$player" status 2>/dev/null) == "$1" ]]; }

for case in lesson protected; do
  rm -rf "$logdir"
  page "$case" >"$staging/index.html"
  python3 - "$staging" "$cdn_root/bundles/main.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
  config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"
  "$VELQUIN" >"$work/window.out" 2>&1 &
  pid=$!
  wait_for 'SDK: probe playing'
  wait_until status_is Playing
  # One player of the client's: its name, identity and desktop entry, and the page's words. The
  # web engine lists one of its own for any element that plays (no setting turns it off), named
  # after the application id with ".Sandboxed.instance-N"; nothing else may be there.
  others=$(playerctl -l | grep -vx "$player" | grep -vx "$VELQUIN_APP_ID\.Sandboxed\.instance-[0-9]*" || true)
  [[ $(playerctl -l | grep -cx "$player") == 1 && -z $others ]] || fail "$case: players $(playerctl -l 2>&1 | paste -sd' ')"
  [[ $(mpris org.mpris.MediaPlayer2 Identity) == "(<'Velquin'>,)" ]] || fail "$case: identity $(mpris org.mpris.MediaPlayer2 Identity)"
  [[ $(mpris org.mpris.MediaPlayer2 DesktopEntry) == "(<'$VELQUIN_APP_ID'>,)" ]] || fail "$case: desktop entry"
  for field in title:'Lesson 42: Tides' artist:'Dr. Wave' album:'Oceans 101'; do
    got=$(playerctl -p "$player" metadata "xesam:${field%%:*}")
    [[ $got == "${field#*:}" ]] || fail "$case: ${field%%:*} is '$got'"
  done
  wait_until playerctl -p "$player" metadata mpris:artUrl
  art=$(playerctl -p "$player" metadata mpris:artUrl)
  [[ $art == "file://$XDG_CACHE_HOME/$VELQUIN_APP_ID/media-artwork/"*.png ]] || fail "$case: artwork at $art"
  cmp -s "${art#file://}" "$staging/art.png" || fail "$case: the artwork file is not the page's image"
  # The desktop's presses reach the page: pause pauses its audio, play plays it, seek seeks.
  playerctl -p "$player" pause
  wait_for 'SDK: probe paused'
  log_text | grep -q 'SDK: probe pause pressed' || fail "$case: pause reached no handler"
  wait_until status_is Paused
  playerctl -p "$player" play
  wait_for 'SDK: probe play pressed'
  wait_until status_is Playing
  playerctl -p "$player" position 3
  wait_for 'SDK: probe seek to 3'
  [[ $(playerctl -p "$player" metadata xesam:title) == 'Lesson 42: Tides' ]] || fail "$case: a frame changed the title"
  if [[ $case == protected ]]; then
    # A press that leaves the page takes its player with it, while the client runs on.
    playerctl -p "$player" next
    wait_for 'SDK: probe left the lesson'
    wait_until gone
  fi
  kill -TERM "$pid"
  wait "$pid" || fail "$case: the client exited with $?: $(tail -5 "$work/window.out")"
  unset pid
  wait_until gone
  [[ -z $(find "$XDG_CACHE_HOME/$VELQUIN_APP_ID/media-artwork" -type f) ]] || fail "$case: artwork left behind"
done
echo "media session: ok"
