#!/usr/bin/env bash
# The real tolvik-i2cd, through the guard, against its twin on the same board, and against
# tolvik-i2c making the same transactions: Linux's own I2C programs on each, through the door.
source "$(dirname "$0")/common.sh"

real=${E2E_TOLVIK_I2CD}
twin=${E2E_TOLVIK_I2CD_SIM}
tool=${E2E_TOLVIK_I2C}

# The guard's library is preloaded into every program the server starts, Linux's own I2C programs
# among them; built with sanitizers it cannot load into them, which were built without.
if ldd "${E2E_SIMPORT}" | grep -q 'libasan\|libubsan'; then
  echo "skipped: libsimport is built with sanitizers, which i2c-tools cannot load" >&2
  exit 77
fi

# What the programs on the bus do, one after another in one run of the server: what one writes
# the next reads.
session='i2cset -y 0 0x20 0x55 && i2cget -y 0 0x20 && i2cget -y 0 0x21; echo "i2cget: $?";
i2ctransfer -y 0 w1@0x48 0x44 r5 && i2cdetect -y 0'

for device in COM1 /dev/ttyUSB0; do
  case_name="server on ${device}"
  board=(--ain 0=1 --ain 1=2 --ain 2=3 --ain 3=4)
  twin_status=0
  "${twin}" "${board[@]}" --port "${device}" --bus 0 --socket-dir "${work}/twin-sock" --log \
    -- sh -c "${session}" </dev/null >"${work}/twin.out" 2>"${work}/twin.err" || twin_status=$?
  status=0
  guarded --record "${work}/real.record" --devices "${device}" "${board[@]}" -- \
    "${real}" --port "${device}" --bus 0 --socket-dir "${work}/real-sock" \
    -- sh -c "${session}" </dev/null >"${work}/real.out" 2>"${work}/real.err" || status=$?
  expect_eq "exit status against tolvik-i2cd-sim" "${status}" "${twin_status}"
  expect_eq "exit status" "${status}" 0
  expect_same_file "the programs' output against tolvik-i2cd-sim" "${work}/real.out" \
    "${work}/twin.out"
  expect_contains "i2cget of the expander" "${work}/real.out" "0x55"
  expect_contains "i2cget of no chip" "${work}/real.out" "i2cget: 2"
  expect_contains "i2cget of no chip" "${work}/real.err" "Error: Read failed"
  expect_contains "served" "${work}/real.err" "tolvik-i2cd: serving the adapter on ${device} as /dev/i2c-0"
  record=${work}/real.record
  expect_eq "bus record against tolvik-i2cd-sim --log" "$(record_transactions "${record}")" \
    "$(logged "${work}/twin.err")"
  expect_eq "line calls against tolvik-i2cd-sim's platform calls" "$(record_counts "${record}")" \
    "$(summary_counts "${work}/twin.err")"
  expect_eq "unexpected calls" "$(record_count "${record}" unexpected)" 0
  expect_eq "opens of the port" "$(record_count "${record}" "call open")" 1
  # Nothing left behind.
  [[ ! -e ${work}/real-sock ]] || fail "the socket's folder is left: $(ls -la "${work}/real-sock")"
done

# The same transactions as tolvik-i2c makes them on the port: the same calls, call for call.
pairs=(
  "i2cget -y 0 0x20|get -y COM1 0x20"
  "i2cset -y 0 0x20 0x0f|set -y COM1 0x20 0x0f"
  "i2ctransfer -y 0 w1@0x48 0x44 r5|transfer -y COM1 w1@0x48 0x44 r5"
)
for pair in "${pairs[@]}"; do
  client=${pair%%|*}
  read -r -a words <<<"${pair#*|}"
  case_name="${client} against tolvik-i2c ${words[*]}"
  guarded --record "${work}/server.record" -- "${real}" --socket-dir "${work}/sock" \
    -- sh -c "${client}" </dev/null >"${work}/server.out" 2>"${work}/server.err" ||
    fail "the server's run failed: $(cat "${work}/server.err")"
  guarded --record "${work}/tool.record" -- "${tool}" "${words[@]}" </dev/null \
    >"${work}/tool.out" 2>"${work}/tool.err" || fail "tolvik-i2c failed: $(cat "${work}/tool.err")"
  expect_eq "transactions" "$(record_transactions "${work}/server.record")" \
    "$(record_transactions "${work}/tool.record")"
  expect_eq "line calls" "$(record_counts "${work}/server.record")" \
    "$(record_counts "${work}/tool.record")"
done
# tolvik-i2c on the bus the server serves, its I2CBUS the bus's number, as the Linux program
# of its name: the same lines out, the same transactions on the port.
clients=(
  "i2cget -y 0 0x48 0x44 w|get -y 0 0x48 0x44 w"
  "i2cset -y 0 0x20 0x0f|set -y 0 0x20 0x0f"
  "i2cdetect -y 0|detect -y 0"
  "i2cdump -y -r 0x00-0x1f 0 0x48 b|dump -y -r 0x00-0x1f 0 0x48 b"
  "i2ctransfer -y 0 w1@0x48 0x44 r5|transfer -y 0 w1@0x48 0x44 r5"
)
for pair in "${clients[@]}"; do
  client=${pair%%|*}
  command_line=${pair#*|}
  case_name="${client} against tolvik-i2c ${command_line} in the server"
  for run in client tool; do
    command=${client}
    [[ ${run} == tool ]] && command="${tool} ${command_line}"
    status=0
    guarded --record "${work}/${run}.record" -- "${real}" --socket-dir "${work}/sock" \
      -- sh -c "${command}" </dev/null >"${work}/${run}.out" 2>"${work}/${run}.err" || status=$?
    expect_eq "exit status of ${run}" "${status}" 0
  done
  [[ -s ${work}/client.out || ${client} == i2cset* ]] || fail "${client} printed nothing"
  expect_same_file "stdout" "${work}/tool.out" "${work}/client.out"
  expect_eq "transactions" "$(record_transactions "${work}/tool.record")" \
    "$(record_transactions "${work}/client.record")"
  expect_eq "line calls" "$(record_counts "${work}/tool.record")" \
    "$(record_counts "${work}/client.record")"
done

# The served bus is the one detect -l lists; a number it does not serve is no bus.
case_name="tolvik-i2c detect -l and a bus not served, in the server"
status=0
guarded -- "${real}" --socket-dir "${work}/sock" -- sh -c \
  "${tool} detect -l; ${tool} get -y 1 0x20; echo \"get on bus 1: \$?\"" </dev/null \
  >"${work}/list.out" 2>"${work}/list.err" || status=$?
expect_eq "exit status" "${status}" 0
expect_eq "the served bus listed" "$(grep '^i2c-' "${work}/list.out")" \
  "$(printf 'i2c-0\ti2c       \ttolvik-i2cd                     \tI2C adapter')"
expect_contains "get on bus 1" "${work}/list.out" "get on bus 1: 1"
expect_contains "get on bus 1" "${work}/list.err" \
  "Error: Could not open file \`/dev/i2c-1' or \`/dev/i2c/1': No such file or directory"
finish
