#!/usr/bin/env bash
# Peak resident memory of the headless client fed one large bridge message, beside the same client
# fed a small one (its floor):
#   - SAVE of a record whose data is a 50 MiB text, into a new record and over the same record;
#   - SAVE_BASE64_FILE of a 50 MiB file (67 MiB of base64);
#   - a 100 MiB line that is not JSON (and how long its error answer is);
#   - and in the window: a page that SAVEs a 50 MiB text through the bridge (bench/memory_page);
#     the peak of the client's process (VmHWM) before and after the call, and of its web process.
# Headless peaks are the kernel's high-water mark of the process (getrusage of the child), in MiB.
#   bench/message_memory_bench.sh [MIB]      (default 50; the window's page always saves 50 MiB)
set -euo pipefail
source "$(dirname "$0")/startup_lib.sh"
startup_bench_init "$0" "$@"
mib=${1:-50}
# Nothing listens there: the configuration service gives up at once and the client ends with its input.
export VELQUIN_CONFIG_ENDPOINTS="https://127.0.0.1:9/pub-json-data/__quorvale-global-docs/global-app-config-doc"

# The large files are written by a process of their own: a child inherits its parent's peak.
python3 - "$mib" "$work" <<'PY'
import base64, json, os, sys
mib, work = int(sys.argv[1]), sys.argv[2]
size = mib * 1024 * 1024
def write(name, obj):
    with open(os.path.join(work, name), "w") as f:
        f.write(json.dumps(obj, separators=(",", ":")) + "\n")
def save(payload):
    return {"id": 1, "args": [{"action": "SAVE", "namespace": "projects", "projectId": "bench", "key": "big",
                               "payload": payload}]}
write("small.jsonl", {"id": 1, "args": [{"action": "GET_APP_SUPPORT_DIR"}]})
write("save.jsonl", save("x" * size))
write("file.jsonl", {"id": 1, "args": [{"action": "SAVE_BASE64_FILE", "payload": {
    "base64": base64.b64encode(os.urandom(size)).decode(), "path": "bench/big.bin"}}]})
with open(os.path.join(work, "notjson.txt"), "w") as f:
    f.write("n" * (2 * size) + "\n")
PY

python3 - "$build/host/velquin" "$mib" "$work" <<'PY'
import os, subprocess, sys
binary, mib, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def run(name):
    """Feeds the file to the headless client; answers (peak MiB, its output lines)."""
    with open(os.path.join(work, name), "rb") as stdin:
        proc = subprocess.Popen([binary, "--headless"], stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        out = proc.stdout.read()
        _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_maxrss / 1024, out.decode("utf-8", "replace").splitlines()

floor, _ = run("small.jsonl")
print(f"floor (a small call): peak {floor:.0f} MiB")
def report(what, name, payload_mib, check):
    peak, out = run(name)
    over = peak - floor
    print(f"{what:<44} peak {peak:6.0f} MiB = {peak / payload_mib:4.2f}x payload;"
          f" above the floor {over:5.0f} MiB = {over / payload_mib:4.2f}x{check(out)}")
answered = lambda out: "" if any('"result":null' in l for l in out) else "  (NO ANSWER)"
report(f"SAVE, new record, data {mib} MiB text", "save.jsonl", mib, answered)
report("SAVE, same record again (reads createdAt)", "save.jsonl", mib, answered)
report(f"SAVE_BASE64_FILE, {mib} MiB file", "file.jsonl", mib * 4 / 3,
       lambda out: "" if any('"success":true' in l for l in out) else "  (NO SUCCESS)")
def error_size(out):
    errors = [l for l in out if '"error"' in l]
    return f"; error line {len(errors[0])} bytes" if errors else "  (NO ERROR LINE)"
report(f"a {2 * mib} MiB line that is not JSON", "notjson.txt", 2 * mib, error_size)
PY

# The window: the client's own process peak (host, library) before and after the page's SAVE.
cache_portal "$ROOT/bench/memory_page" memory
rm -f "$VELQUIN_READY_MARK"
"$build/host/velquin" >/dev/null 2>&1 &
pid=$!
wait_mark "$VELQUIN_READY_MARK" "$pid"
sleep 2
before=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
logdir=$(dirname "$(dirname "$(find "$support" -name 'a1.bin' | head -n 1)")")
line=""
for _ in $(seq 120); do
  line=$("$build/tools/velquin-logs" "$logdir" 2>/dev/null | grep -o 'bench memory .*' | tail -n 1 || true)
  [[ -n "$line" ]] && break
  sleep 1
done
after=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
web=0
for child in $(descendants "$pid"); do
  [[ $(cat "/proc/$child/comm" 2>/dev/null) == WebKitWebProces* ]] || continue
  web=$(awk '/VmHWM/ {print $2}' "/proc/$child/status")
done
stop "$pid"
stored=$(stat -c %s "$support/projects/bench/big.enc" 2>/dev/null || echo 0)
echo "window, a 50 MiB SAVE from the page (${line:-no report}): client process peak $((before / 1024)) MiB before," \
  "$((after / 1024)) MiB after (+$(((after - before) / 1024)) MiB = $(echo "scale=2; ($after - $before) / 51200" | bc)x);" \
  "web process peak $((web / 1024)) MiB; record file $((stored / 1048576)) MiB"
