# The command line without a display: --help lists the options, --version prints the version
# and build number, --headless serves the bridge, and a plain start says in one line that there
# is no display and fails. None of them may print a toolkit warning.
source "$(dirname "$0")/lib.sh"
: "${VELQUIN_VERSION:?}" "${VELQUIN_BUILD_NUMBER:?}"

# run ARGS...: the client without a display; sets status, stdout and stderr.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$VELQUIN" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  stdout=$(cat "$work/stdout") stderr=$(cat "$work/stderr")
}

run --help
[[ $status == 0 ]] || fail "--help exited with $status: $stderr"
grep -Eq '^ +--headless +[A-Z]' <<<"$stdout" || fail "--help does not list --headless: $stdout"
grep -Eq '^ +--version +[A-Z]' <<<"$stdout" || fail "--help does not list --version: $stdout"
[[ -z $stderr ]] || fail "--help printed on stderr: $stderr"

run --version
[[ $status == 0 ]] || fail "--version exited with $status: $stderr"
[[ $stdout == "velquin $VELQUIN_VERSION (build $VELQUIN_BUILD_NUMBER)" ]] || fail "--version printed: $stdout"
[[ -z $stderr ]] || fail "--version printed on stderr: $stderr"

run
[[ $status == 1 ]] || fail "a start without a display exited with $status"
[[ -z $stdout && $(wc -l <"$work/stderr") == 1 ]] || fail "not one line on stderr: $stdout / $stderr"
grep -q -- '--headless' <<<"$stderr" || fail "the error does not name --headless: $stderr"

run --no-such-option
[[ $status != 0 ]] || fail "an unknown option was accepted"
grep -q 'no-such-option' <<<"$stderr" || fail "the unknown option is not named: $stderr"

run --headless
[[ $status == 0 ]] || fail "--headless exited with $status: $stderr"
jq -se '.[0].event == "started"' <<<"$stdout" >/dev/null || fail "--headless did not start: $stdout"
grep -q 'Gtk' <<<"$stderr" && fail "--headless printed a toolkit warning: $stderr"
echo "command line: ok"
