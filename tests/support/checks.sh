# shellcheck shell=bash
# The checks every shell test makes; sourced, not run. Every case reports all that is wrong with
# it, so one run shows the whole picture: fail counts, finish ends the test by the count.
failures=0
fail() {
  echo "FAIL [${case_name:-}]: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if ((failures > 0)); then
    echo "${failures} check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

expect_eq() {  # what actual expected
  [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

expect_contains() {  # what file text
  grep -qF -- "$3" "$2" || fail "$1 lacks '$3': $(head -c 2000 "$2")"
}

expect_same_file() {  # what actual expected
  cmp -s "$2" "$3" || fail "$1 differs: $(diff <(od -c "$3") <(od -c "$2") | head -20)"
}

# Polls until the command succeeds; 1 after the timeout. Never a timing check: the timeout only
# keeps a hung program from hanging the test.
wait_quietly() {  # seconds command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
