# The formats a portal serves play in the window: an mp4 (H.264 and AAC) and a WebM (VP8 and
# Opus), each a second long, made here with GStreamer and served from the portal's bundle.
source "$(dirname "$0")/cdn_lib.sh"
start_cdn
display_pid=""
trap 'kill $display_pid 2>/dev/null; stop_cdn; rm -rf "$work"' EXIT
own_display
staging="$work/bundle"
mkdir -p "$staging"
clip() {  # clip FILE VIDEO-ENCODER AUDIO-ENCODER MUXER
  gst-launch-1.0 -q videotestsrc num-buffers=15 ! video/x-raw,width=64,height=48,framerate=15/1 ! $2 ! queue ! \
    $4 name=mux ! filesink location="$staging/$1" \
    audiotestsrc num-buffers=10 ! audioconvert ! $3 ! queue ! mux. || fail "could not make $1"
}
clip clip.mp4 'x264enc ! video/x-h264,profile=constrained-baseline' 'avenc_aac ! aacparse' 'mp4mux faststart=true'
clip clip.webm vp8enc opusenc webmmux
cat >"$staging/index.html" <<'EOF'
<!doctype html><body><h1>Media</h1><script>
// Each clip, muted (which any page may start), until it has played a moment or failed.
const play = (file) => new Promise((resolve) => {
  const video = document.createElement('video');
  video.muted = true;
  video.onerror = () => resolve(`${file} error ${video.error && video.error.code}`);
  video.ontimeupdate = () => {
    if (video.currentTime > 0.2)
      resolve(`${file} played ${video.videoWidth}x${video.videoHeight} audio tracks ${video.audioTracks.length}`);
  };
  video.src = file;
  document.body.append(video);
  video.play().catch((e) => resolve(`${file} refused ${e.name}`));
});
(async () => {
  window.webkit.messageHandlers.AppBridge.postMessage({ action: 'READY' });
  for (const file of ['clip.mp4', 'clip.webm']) console.log('probe ' + await play(file));
  console.log('probe done');
})();
</script></body>
EOF
python3 - "$staging" "$cdn_root/bundles/main.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), name)
PY
config "[{\"id\":\"main\",\"local_path\":\"static-sdk-assets/main\",\"main_file\":\"index.html\",\"remote_cdn_url\":\"$cdn\",\"remote_path\":\"/bundles/main.zip\"}]"

run_window_until 'SDK: probe done'
text=$(log_text)
for line in 'clip.mp4 played 64x48 audio tracks 1' 'clip.webm played 64x48 audio tracks 1'; do
  grep -qF "SDK: probe $line" <<<"$text" || fail "expected '$line'; got: $(grep 'SDK: probe' <<<"$text")"
done
echo "media playback: ok"
