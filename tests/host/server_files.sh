# The file routes as a hostile page or a planted link would use them: another site's page cannot
# include the user's files (fetch metadata refused, Cross-Origin-Resource-Policy on what is
# served), a service worker registers only from the portal's bundle, and a symbolic link planted
# in a served folder leads nowhere. The portal's own loads, a lesson's own images and the route
# that reads any file by path keep working.
source "$(dirname "$0")/lib.sh"

start_headless 7
trap 'exec 7>&-; wait $client 2>/dev/null; rm -rf "$work"' EXIT
wait_until -t 5 -p "$client" test -s "$work/out"
url=$(head -n 1 "$work/out" | jq -r .localServerUrl)
[[ "$url" =~ ^https://localhost:[0-9]+$ ]] || fail "no server address: $(cat "$work/out")"
S="$support"
c() { curl -s --cacert "$S/tls/localhost.crt" "$@"; }
status() { c -o /dev/null -w '%{http_code}' "$@"; }

mkdir -p "$S/static-sdk-assets/main/js" "$S/downloaded-files/lesson" "$work/outside/js"
echo 'portal' >"$S/static-sdk-assets/main/index.html"
echo 'const app = 1;' >"$S/static-sdk-assets/main/js/app.js"
echo 'secret' >"$work/outside/secret.js"
echo 'secret' >"$work/outside/js/deep.js"
echo 'png' >"$S/downloaded-files/lesson/pic.png"
echo 'sw' >"$S/downloaded-files/lesson/sw.js"

# Another site's page includes each route's file as a script (no-cors): refused. Its navigation
# to a file, a same-site load and a client without fetch metadata are served, with the header
# that keeps another origin from reading what it includes.
cross=(-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors' -H 'Sec-Fetch-Dest: script')
for path in "/sdk/main/js/app.js" "/downloaded-files/lesson/pic.png" "/__custom$S/static-sdk-assets/main/js/app.js" \
  "/__custom$work/outside/secret.js"; do
  [[ $(status "${cross[@]}" "$url$path") == 403 ]] || fail "cross-site include of $path served"
  [[ $(status "${cross[@]}" -H 'Referer: https://evil.example/page' "$url$path") == 403 ]] ||
    fail "cross-site include of $path with a foreign referer served"
done
for metadata in "Sec-Fetch-Site: same-origin" "Sec-Fetch-Site: same-site" "Sec-Fetch-Site: none" "X-None: 1"; do
  headers=$(c -i -H "$metadata" -H 'Sec-Fetch-Mode: no-cors' "$url/sdk/main/js/app.js")
  grep -q '^HTTP/1.1 200' <<<"$headers" || fail "$metadata refused: $headers"
  grep -qi '^cross-origin-resource-policy: same-origin' <<<"$headers" || fail "$metadata without CORP: $headers"
done
headers=$(c -i -H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document' \
  "$url/downloaded-files/lesson/pic.png")
grep -q '^HTTP/1.1 200' <<<"$headers" && grep -qi '^content-security-policy: sandbox' <<<"$headers" &&
  grep -qi '^cross-origin-resource-policy: same-origin' <<<"$headers" || fail "cross-site navigation: $headers"
[[ $(status -H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: embed' \
  "$url/downloaded-files/lesson/pic.png") == 403 ]] || fail "cross-site embed served"
# A downloaded lesson runs in an opaque origin of its own: its images come "cross-site" from our
# page, and go without the resource policy that would block them.
headers=$(c -i "${cross[@]}" -H "Referer: $url/downloaded-files/lesson/index.html" "$url/downloaded-files/lesson/pic.png")
grep -q '^HTTP/1.1 200' <<<"$headers" && grep -qi '^content-security-policy: sandbox' <<<"$headers" || fail "lesson image: $headers"
grep -qi '^cross-origin-resource-policy' <<<"$headers" && fail "lesson image with CORP: $headers"
[[ $(status "$url/health" "${cross[@]}") == 200 ]] || fail "/health is no file route"

# Service workers: from the portal's bundle only.
sw=(-H 'Service-Worker: script' -H 'Sec-Fetch-Site: same-origin' -H 'Sec-Fetch-Dest: serviceworker')
[[ $(status "${sw[@]}" "$url/sdk/main/js/app.js") == 200 ]] || fail "the portal's service worker refused"
for path in "/downloaded-files/lesson/sw.js" "/__custom$S/downloaded-files/lesson/sw.js"; do
  [[ $(status "${sw[@]}" "$url$path") == 403 ]] || fail "service worker from $path served"
  [[ $(status "$url$path") == 200 ]] || fail "$path as a plain file refused"
done

# Links planted in served folders: a file link, a folder link, a link to a file inside the bundle,
# and a link as the bundle folder itself. None is followed; regular files still are served.
ln -s "$work/outside/secret.js" "$S/static-sdk-assets/main/js/planted.js"
ln -s "$work/outside/js" "$S/static-sdk-assets/main/linked"
ln -s "$S/static-sdk-assets/main/js/app.js" "$S/static-sdk-assets/main/js/alias.js"
ln -s "$work/outside" "$S/static-sdk-assets/other"
ln -s "$work/outside/secret.js" "$S/downloaded-files/lesson/planted.png"
for path in /sdk/main/js/planted.js /sdk/main/linked/deep.js /sdk/main/js/alias.js /sdk/other/secret.js \
  /downloaded-files/lesson/planted.png "/static-sdk-assets/main/js/planted.js"; do
  body=$(c "$url$path")
  [[ $body != *secret* && $body != *"const app"* ]] || fail "link followed at $path: $body"
  [[ $(status "$url$path") == 404 ]] || fail "$path not 404"
done
[[ $(c "$url/sdk/main/js/app.js") == 'const app = 1;' ]] || fail "regular file beside the links"
# The file was served by its own path before its folder became a link: the held descriptor is not
# handed out for the link.
[[ $(c "$url/sdk/main/index.html") == portal ]] || fail "index before the swap"
mv "$S/static-sdk-assets/main" "$work/outside/main"
ln -s "$work/outside/main" "$S/static-sdk-assets/main"
echo 'swapped' >"$work/outside/main/index2.html"
[[ $(status "$url/sdk/main/index2.html") == 404 ]] || fail "a bundle folder swapped for a link"
# The route that reads any file this user can read still resolves links, as the system does.
[[ $(c "$url/__custom$work/outside/main/js/planted.js") == secret ]] || fail "__custom through a link"
# A descriptor opened through a link there never answers for a route that refuses links.
[[ $(c "$url/__custom$S/static-sdk-assets/main/index2.html") == swapped ]] || fail "__custom of the swapped folder"
[[ $(status "$url/sdk/main/index2.html") == 404 ]] || fail "the __custom descriptor served under /sdk/"
echo "server files: ok"
