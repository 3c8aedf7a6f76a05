#!/usr/bin/env bash
# libsimport refuses, loudly, every call the port has no business making on a port: on standard
# error, in the record, and by failing it.
source "$(dirname "$0")/common.sh"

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

finish
