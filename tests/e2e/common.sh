# shellcheck shell=bash
# Shared by the end-to-end tests; sourced, not run. CMake hands over the binaries:
#   E2E_GUARD (scripts/with-sim-port), E2E_SIMPORT (the library), E2E_TOLVIK, E2E_TOLVIK_SIM,
#   E2E_TOLVIKWIN.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-e2e.XXXXXX")
cleanup_hooks=()
cleanup() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do eval "${hook}" || true; done
  rm -rf "${work}"
}
trap cleanup EXIT

failures=0
# Every case reports all that is wrong with it, so one run shows the whole picture.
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

# The guard with this test's own lock files, so that parallel tests never contend for a device
# unless a case means them to. Started in the background as "${guard[@]}" ... &, $! is the
# program itself: the guard execs its way down to it.
guard=("${E2E_GUARD}" --lib "${E2E_SIMPORT}" --lock-dir "${work}/locks")
guarded() { "${guard[@]}" "$@"; }

# A machine that allows no private mount namespace cannot run these tests safely at all: they
# are reported as skipped (77), never as passed.
if ! problem=$("${E2E_GUARD}" --no-preload --lock-dir "${work}/locks" -- true 2>&1); then
  if [[ ${problem} == *"cannot make a private mount namespace"* ]]; then
    echo "skipped: ${problem}" >&2
    exit 77
  fi
fi

# One value of the record: the last field of the line that starts with KEY.
record_value() {  # file key
  awk -v key="$2" 'index($0, key " ") == 1 { value = $NF } END { print value }' "$1"
}

record_count() {  # file key; 0 when absent
  local value
  value=$(record_value "$1" "$2")
  echo "${value:-0}"
}

# The sum of the record's counts under one prefix, over the given kinds.
record_sum() {  # file prefix kind...
  local file=$1 prefix=$2 total=0 kind
  shift 2
  for kind; do total=$((total + $(record_count "${file}" "${prefix} ${kind}"))); done
  echo "${total}"
}

# The line calls of the port in the record, and the same calls as the board's monitor saw them.
line_calls() { record_sum "$1" "call ioctl" TIOCSBRK TIOCCBRK TIOCMBIS TIOCMBIC TIOCMGET; }
monitor_calls() { record_sum "$1" monitor break_on break_off dtr_on dtr_off modem_status; }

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

# The same, failing the case after the timeout.
wait_until() {  # seconds what command...
  local seconds=$1 what=$2
  shift 2
  wait_quietly "${seconds}" "$@" || {
    fail "timed out waiting for ${what}"
    return 1
  }
}
