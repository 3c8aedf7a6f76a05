# shellcheck shell=bash
# Shared by the end-to-end tests; sourced, not run. CMake hands over the binaries:
#   E2E_GUARD (scripts/with-sim-port), E2E_SIMPORT (the library), E2E_TOLVIK, E2E_TOLVIK_SIM,
#   E2E_TOLVIKWIN.
set -euo pipefail
# A port of one's own from the caller's shell would move every case off the port it means.
unset TOLVIK_PORT

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-e2e.XXXXXX")
# The guard makes no lock directory it is given: this test's own is made here.
mkdir -m 700 "${work}/locks"
cleanup_hooks=()
cleanup() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do eval "${hook}" || true; done
  rm -rf "${work}"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# What check measures of a port, the real program on the wall clock and its twin on the board's
# time, is set aside: each time, whatever its unit, as T, each other number as N; everything
# else check says must be the same.
set_aside_figures() {  # file...
  sed -i -E '/^(Line calls|Status|Bus): /{s/[0-9]+(\.[0-9]+)? (us|ms|s)\b/T/g;s/[0-9]+(\.[0-9]+)?/N/g}' "$@"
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

# The library writes a record only for a process that used a serial device (the command empties
# it as it starts); a record must show no open of one and no line call.
expect_no_port_call() {  # record
  [[ -e $1 ]] || return 0
  expect_eq "opens of a serial device" "$(grep -c '^event open' "$1" || true)" 0
  expect_eq "line calls" "$(line_calls "$1")" 0
}

# Asking a real program what it is, or giving it a word it does not know, never reaches a port:
# it answers or refuses before it opens one. The timeout only keeps a program that runs on
# regardless (a window that opens) from hanging the test.
argument_cases() {  # program name [the commands it takes one of, as "detect, get"]
  local program=$1 name=$2 commands=${3:-} entry args expected_status expected_out expected_err
  local words
  local extra="${name}: unexpected argument 'extra'; ${name} takes options only"
  local dash="${name}: unexpected argument '-x'; ${name} takes options only"
  if [[ -n ${commands} ]]; then
    extra="${name}: unknown command 'extra'; ${name} takes one of these: ${commands}"
    dash="${name}: unknown option '-x'"
  fi
  # arguments | exit status | what standard output holds | what standard error says, worded
  # as every program of ours words it
  local cases=(
    "--help|0|Usage: ${name}|"
    "--version|0|${name} |"
    "--bogus|2||${name}: unknown option '--bogus'"
    "extra words|2||${extra}"
    "-x|2||${dash}"
    "--port ttyUSB0|2||${name}: --port: expected COMn (n from 1) or a path under /dev/"
    "--port COM0|2||${name}: --port: expected COMn (n from 1) or a path under /dev/"
    "--port|2||${name}: --port"
    "--port=|2||${name}: --port: expected COMn (n from 1) or a path under /dev/, got ''"
    "--khz 401|2||${name}: --khz: expected 0 to 400, got '401'"
    "--khz -1|2||${name}: --khz: expected 0 to 400, got '-1'"
    "--khz= --port COM1|2||${name}: --khz: expected 0 to 400, got ''"
    "--khz= --bogus|2||${name}: --khz: expected 0 to 400, got ''"
    "--khz=7 --khz 8|2||${name}: --khz given twice"
    "--khz 100 --khz 100|2||${name}: --khz"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args expected_status expected_out expected_err <<<"${entry}"
    case_name="${name} ${args}"
    read -r -a words <<<"${args}"
    status=0
    guarded --record "${work}/args.record" -- timeout 30 "${program}" "${words[@]}" </dev/null \
      >"${work}/args.out" 2>"${work}/args.err" || status=$?
    expect_eq "exit status" "${status}" "${expected_status}"
    if [[ -n ${expected_out} ]]; then
      expect_contains "stdout" "${work}/args.out" "${expected_out}"
      expect_eq "stderr" "$(cat "${work}/args.err")" ""
    else
      expect_eq "stdout" "$(cat "${work}/args.out")" ""
      expect_contains "stderr" "${work}/args.err" "${expected_err}"
      expect_contains "stderr" "${work}/args.err" "Try '${name} --help'."
    fi
    expect_no_port_call "${work}/args.record"
    rm -f "${work}/args.record"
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

# What a bus program's run shows of its wire: the log's transaction lines, the record's, and the
# platform calls kind by kind, "N A B C D E" for "N platform calls (break A on, B off; DTR C on,
# D off; modem status E)" in a log's summary and for the same calls in a record.
logged() { grep '^S ' "$1" || true; }
record_transactions() { sed -n 's/^transaction //p' "$1"; }
summary_counts() {
  sed -n 's/^tolvik-i2c[a-z-]*: \([0-9]*\) platform calls (break \([0-9]*\) on, \([0-9]*\) off; DTR \([0-9]*\) on, \([0-9]*\) off; modem status \([0-9]*\)).*/\1 \2 \3 \4 \5 \6/p' "$1"
}
record_counts() {
  local r=$1
  echo "$(line_calls "${r}") $(record_count "${r}" "call ioctl TIOCSBRK") $(record_count "${r}" "call ioctl TIOCCBRK") $(record_count "${r}" "call ioctl TIOCMBIS") $(record_count "${r}" "call ioctl TIOCMBIC") $(record_count "${r}" "call ioctl TIOCMGET")"
}
