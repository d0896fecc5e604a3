# The file actions driven through `velquin --headless` against a local HTTP server.
source "$(dirname "$0")/../host/lib.sh"
start_test_server

# Runs request lines (standard input) in one session; keeps every output line in $out.
session() { out=$("$VELQUIN" --headless); }
answer() { jq -c "select(.id == $1) | if has(\"result\") then .result else {rejected: .error} end" <<<"$out"; }
check() { # id, jq filter that must yield true, what
  [[ $(answer "$1" | jq "$2") == true ]] || fail "$3: $(answer "$1")"
}
S="$support"

# Downloads into the downloaded-files namespace, then below a download root.
session <<EOF_REQ
{"id":1,"args":[{"action":"DOWNLOAD_FILE","payload":{"url":"$base/bytes/10","path":"p1/docs/a.pdf"}}]}
{"id":2,"args":[{"action":"DOWNLOAD_FILE","payload":{"url":"$base/status/404","path":"p1/none.pdf"}}]}
{"id":3,"args":[{"action":"DELETE_FILE","payload":{"path":"p1/nothing.pdf"}}]}
{"id":4,"args":[{"action":"DOWNLOAD_FILE","payload":{"url":5,"path":"x"}}]}
{"id":6,"args":[{"action":"DOWNLOAD_FILE","payload":{"url":"$base/bytes/3","path":"a.pdf"}}]}
{"id":7,"args":[{"action":"DOWNLOAD_FILE","payload":{"url":"$base/bytes/4","path":"/tmp//b.pdf"}}]}
EOF_REQ
check 1 '.success and .path == "p1/docs/a.pdf" and (.localUrl | test("^https://localhost:[0-9]+/downloaded-files/p1/docs/a.pdf$"))' "DOWNLOAD_FILE"
check 6 '.localUrl | endswith("/downloaded-files/a.pdf")' "DOWNLOAD_FILE at the top"
# An absolute path names a file below the area too; its address has no empty segment.
check 7 '.path == "/tmp//b.pdf" and (.localUrl | test("^https://localhost:[0-9]+/downloaded-files/tmp/b.pdf$"))' \
  "DOWNLOAD_FILE of an absolute path"
[[ $(stat -c %s "$S/downloaded-files/tmp/b.pdf") == 4 ]] || fail "the absolute path's file is not below the area"
[[ $(stat -c %s "$S/downloaded-files/p1/docs/a.pdf") == 10 ]] || fail "downloaded file missing"
check 2 '.success == false and (.error | test("404"))' "DOWNLOAD_FILE of a 404"
[[ ! -e "$S/downloaded-files/p1/none.pdf" ]] || fail "a failed download left a file"
check 3 '. == {"success":false}' "DELETE_FILE of nothing"
check 4 'has("rejected")' "DOWNLOAD_FILE with a numeric url"

# SAVE finishes before the next request starts: it never waits on anything.
session <<EOF_REQ
{"id":1,"args":[{"action":"SAVE","path":"__global/download_root","payload":{"activePath":"$work/root"}}]}
{"id":2,"args":[{"action":"SAVE_BASE64_FILE","payload":{"base64":"aGVsbG8","path":"p2/hello.txt"}}]}
EOF_REQ
check 2 "del(.localUrl) == {\"success\":true,\"path\":\"p2/hello.txt\",\"downloadRoot\":\"$work/root\"}" "SAVE_BASE64_FILE below the root"
[[ $(cat "$work/root/p2/hello.txt") == hello ]] || fail "file not below the download root"

# The save dialog: chosen, then cancelled.
VELQUIN_SAVE_DIALOG_ANSWER="$work/chosen.pdf" session <<EOF_REQ
{"id":1,"args":[{"action":"SAVE_FILE_TO_DOWNLOADS","payload":{"filename":"a \"quoted\" name.pdf","url":"$base/bytes/7","base64":"eA=="}}]}
EOF_REQ
check 1 ". == {\"success\":true,\"path\":\"$work/chosen.pdf\"}" "SAVE_FILE_TO_DOWNLOADS"
[[ $(stat -c %s "$work/chosen.pdf") == 7 ]] || fail "the url's bytes were not saved"
session <<<'{"id":1,"args":[{"action":"SAVE_FILE_TO_DOWNLOADS","payload":{"filename":"a.pdf","base64":"eA=="}}]}'
check 1 '. == {"success":false,"error":"Cancelled"}' "cancelled save"

# Streaming downloads with progress events.
session <<EOF_REQ
{"id":1,"args":[{"action":"DOWNLOAD_TO_PATH","payload":{"url":"$base/bytes/1048576","destPath":"$work/dl/big.bin","progressAction":"dl","progressMeta":{"id":7}}}]}
{"id":2,"args":[{"action":"DOWNLOAD_TO_PATH","payload":{"url":"$base/gzip/1048576","destPath":"$work/dl/packed.bin","progressAction":"gz"}}]}
{"id":3,"args":[{"action":"DOWNLOAD_TO_PATH","payload":{"url":"$base/status/500","destPath":"$work/dl/failed.bin"}}]}
{"id":4,"args":[{"action":"DOWNLOAD_TO_PATH","payload":{"url":"","destPath":"$work/x"}}]}
{"id":5,"args":[{"action":"DOWNLOAD_TO_PATH","payload":{"url":"$base/bytes/3","destPath":"dl/relative.bin"}}]}
EOF_REQ
check 1 ". == {\"success\":true,\"filePath\":\"$work/dl/big.bin\",\"size\":1048576}" "DOWNLOAD_TO_PATH"
events=$(jq -c 'select(.event | type == "object") | .event | select(.action == "dl")' <<<"$out")
# The raw line: progress is written as a real number.
grep -q '^{"event":{"action":"dl","received":1048576,"total":1048576,"progress":1.0,"id":7}}$' <<<"$out" ||
  fail "no final progress event: $(tail -n 3 <<<"$out")"
[[ $(jq -s 'all(.total == 1048576 and .id == 7)' <<<"$events") == true ]] || fail "events: $events"
gz=$(jq -c 'select(.event | type == "object") | .event | select(.action == "gz")' <<<"$out")
[[ -n "$gz" && $(jq -s 'all(.total == -1 and .progress == 0.0)' <<<"$gz") == true ]] || fail "gzip events: $gz"
[[ $(stat -c %s "$work/dl/packed.bin") == 1048576 ]] || fail "gzip body not stored decoded"
check 3 '.success == false and (.error | test("500"))' "failed DOWNLOAD_TO_PATH"
check 5 '. == {"success":false,"error":"\"destPath\" must be an absolute path"}' "DOWNLOAD_TO_PATH to a relative path"
[[ ! -e dl/relative.bin ]] || fail "a relative destPath was written into the working directory"
[[ ! -e "$work/dl/failed.bin" ]] || fail "partial file left"
check 4 '. == {"success":false,"error":"Missing \"url\" in payload"}' "missing url"

# Archives: zip-slip entries are skipped; wipeDest false keeps other files.
mkdir -p "$work/z"
python3 - "$work/z/a.zip" "$work/z/bad.zip" <<'EOF_PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a.txt", "A")
    z.writestr("sub/", "")
    z.writestr("sub/b.txt", "B")
    z.writestr("../evil.txt", "evil")
    z.writestr("/abs.txt", "abs")
open(sys.argv[2], "wb").write(open(sys.argv[1], "rb").read()[:60])
EOF_PY
mkdir -p "$work/keep" && echo old >"$work/keep/keep.txt"
session <<EOF_REQ
{"id":1,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/a.zip"}}]}
{"id":2,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/a.zip","destDir":"$work/keep","wipeDest":false}}]}
{"id":3,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/bad.zip","destDir":"$work/bad"}}]}
{"id":4,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/none.zip"}}]}
EOF_REQ
check 1 ". == {\"success\":true,\"extractDir\":\"$work/z/extracted\",\"fileCount\":2}" "EXTRACT_ZIP"
[[ ! -e "$work/evil.txt" && ! -e "$work/z/evil.txt" && ! -e /abs.txt ]] || fail "zip-slip entry written"
check 2 '.fileCount == 2' "EXTRACT_ZIP into an existing directory"
[[ $(cat "$work/keep/keep.txt") == old ]] || fail "wipeDest false removed a file"
check 3 '.success == false' "corrupt zip"
check 4 ". == {\"success\":false,\"error\":\"ZIP not found at $work/z/none.zip\"}" "missing zip"

# An archive that grows a thousandfold is refused once its output passes the budget (64 MiB for
# a small archive), counted as it is written, and leaves nothing behind; a link planted in a kept
# destination is never written through.
python3 - "$work/z/bomb.zip" <<'EOF_PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        with z.open(f"zeros{i}.bin", "w") as f:
            for _ in range(32): f.write(bytes(1 << 20))
EOF_PY
mkdir -p "$work/planted" "$work/outside" && ln -s "$work/outside" "$work/planted/sub"
session <<EOF_REQ
{"id":1,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/bomb.zip","destDir":"$work/bomb"}}]}
{"id":2,"args":[{"action":"EXTRACT_ZIP","payload":{"zipPath":"$work/z/a.zip","destDir":"$work/planted","wipeDest":false}}]}
EOF_REQ
check 1 '.success == false and (.error | test("unpacks to more than 200 times its size of [0-9]+ KiB$"))' "zip bomb"
[[ ! -e "$work/bomb" ]] || fail "the refused archive left $(du -sh "$work/bomb")"
[[ -z $(find "$work" -maxdepth 1 -name '.bomb*') ]] || fail "scratch left: $(find "$work" -maxdepth 1 -name '.bomb*')"
check 2 '.success == false and (.error | test("/planted/sub: Too many levels of symbolic links$"))' "planted link"
[[ -z $(ls -A "$work/outside") ]] || fail "written through a planted link: $(ls -A "$work/outside")"

# Deleting is confined to S; the probes.
mkdir -p "$S/tmp/sub" "$work/empty"
printf '\xff\xfe' >"$work/bad-utf8.txt"
session <<EOF_REQ
{"id":1,"args":[{"action":"DELETE_PATH","payload":{"path":"$S/../outside"}}]}
{"id":2,"args":[{"action":"DELETE_PATH","payload":{"path":"$S/tmp/./sub/"}}]}
{"id":3,"args":[{"action":"FILE_EXISTS","payload":"$work/empty"}]}
{"id":4,"args":[{"action":"DIR_EXISTS","payload":"$work/empty"}]}
{"id":5,"args":[{"action":"READ_SYSTEM_FILE","payload":"$work/bad-utf8.txt"}]}
{"id":6,"args":[{"action":"READ_SYSTEM_FILE","payload":"$work/keep/keep.txt"}]}
{"id":7,"args":[{"action":"LIST_DIR","payload":{"path":"$work/empty"}}]}
{"id":8,"args":[{"action":"LIST_DIR","payload":{"path":"$work/none"}}]}
{"id":9,"args":[{"action":"FILE_EXISTS","payload":{"path":"x"}}]}
{"id":10,"args":[{"action":"GET_APP_SUPPORT_DIR"}]}
{"id":11,"args":[{"action":"LIST_DIR","payload":{"path":"$work/keep","recursive":true}}]}
EOF_REQ
check 1 ". == {\"success\":false,\"error\":\"Refusing to delete outside app support dir. path=$XDG_DATA_HOME/outside, sandbox=$S\"}" "DELETE_PATH outside"
check 2 '. == {"success":true,"deleted":true}' "DELETE_PATH inside"
[[ ! -e "$S/tmp/sub" ]] || fail "not deleted"
check 3 '. == false' "FILE_EXISTS on a directory"
check 4 '. == true' "DIR_EXISTS on a directory"
check 5 '. == null' "READ_SYSTEM_FILE of bad UTF-8"
check 6 '. == "old\n"' "READ_SYSTEM_FILE"
check 7 '. == {"success":true,"entries":[]}' "LIST_DIR of an empty directory"
check 8 ". == {\"success\":false,\"error\":\"Directory not found: $work/none\"}" "LIST_DIR of nothing"
check 9 'has("rejected")' "FILE_EXISTS with an object"
check 10 ". == {\"success\":true,\"path\":\"$S\"}" "GET_APP_SUPPORT_DIR"
check 11 '[.entries[] | select(.name == "b.txt") | .isFile, .size] == [true, 1]' "LIST_DIR recursive"
"$VELQUIN_LOGS" "$logdir" 2>/dev/null | grep -q "FsProbe \[ERR\] readFileAsString($work/bad-utf8.txt): " ||
  fail "no FsProbe line"

session <<<"{\"id\":1,\"args\":[{\"action\":\"DELETE_PATH\",\"payload\":{\"path\":\"$S\"}}]}"
check 1 '. == {"success":true,"deleted":true}' "DELETE_PATH of S itself"
echo "file actions: ok"
