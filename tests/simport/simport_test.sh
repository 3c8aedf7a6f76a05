#!/usr/bin/env bash
# libsimport refuses, loudly, every call the port has no business making on a port: on standard
# error, in the record, and by failing it.
source "$(dirname "$0")/../e2e/common.sh"

# The probe opens /dev/ttyS0 only where the guard has covered it with the null device.
if [[ ! -e /dev/ttyS0 ]]; then
  echo "skipped: no /dev/ttyS0 here to cover" >&2
  exit 77
fi

# call | what the call returned | termios and speed calls counted
cases=(
  "write|failed|0"
  "read|failed|0"
  "tcsetattr|failed|1"
  "tcflush|failed|1"
  "TCSETS|failed|1"
  "TIOCMSET|failed|0"
  "TIOCMBIS-RTS|failed|0"
  "unlock|failed|0"
  "dup|failed|0"
  "fcntl|failed|0"
  "cfsetspeed|succeeded|1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case_name result termios <<<"${entry}"
  status=0
  guarded --record "${work}/record" -- "${E2E_PROBE}" "${case_name}" \
    >"${work}/probe.out" 2>"${work}/probe.err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "probe" "$(cat "${work}/probe.out")" "${case_name}: ${result}"
  expect_contains "stderr" "${work}/probe.err" "simport: unexpected"
  expect_eq "unexpected calls in the record" "$(record_count "${work}/record" unexpected)" 1
  expect_eq "termios and speed calls" "$(record_count "${work}/record" "call termios")" "${termios}"
done

# A null path fails as the kernel fails it, and is no port call at all.
# The record of the case before is still there, for this run to replace.
case_name=open-null
[[ -s ${work}/record ]] || fail "no record of the case before"
status=0
guarded --record "${work}/record" -- "${E2E_PROBE}" open-null >"${work}/probe.out" || status=$?
expect_eq "exit status" "${status}" 0
expect_eq "probe" "$(cat "${work}/probe.out")" "open-null: Bad address"
# The library writes a record only once a program has made a port call: this run's is empty,
# the earlier case's gone.
[[ -f ${work}/record && ! -s ${work}/record ]] ||
  fail "the record is not an empty file: $(head -c 2000 "${work}/record")"

# Without the library the probe opens nothing, though the guard has covered the device.
case_name="probe without the library"
status=0
"${E2E_GUARD}" --no-preload --lock-dir "${work}/locks" -- "${E2E_PROBE}" write \
  >"${work}/probe.out" 2>"${work}/probe.err" || status=$?
expect_eq "exit status" "${status}" 125
expect_eq "probe" "$(cat "${work}/probe.out")" ""
expect_contains "stderr" "${work}/probe.err" "run me behind the guard"

finish
