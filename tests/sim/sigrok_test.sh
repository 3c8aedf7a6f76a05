#!/usr/bin/env bash
# The default demonstration's trace read by sigrok: its VCD input and its I2C decoder must find
# every transaction that tolvik-sim --log shows, first to last, with the same addresses,
# directions, bytes, answers and STOPs, and the trace must end on the close, one step after
# the last platform call. Then the same for the chips people hang on the bus, each in a run of
# tolvik-i2c-sim.
#
# usage: sigrok_test.sh TOLVIK_SIM TOLVIK_I2C_SIM
set -euo pipefail

sim=${1:?usage: sigrok_test.sh TOLVIK_SIM TOLVIK_I2C_SIM}
tool=${2:?usage: sigrok_test.sh TOLVIK_SIM TOLVIK_I2C_SIM}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

command -v sigrok-cli >/dev/null ||
  skip "sigrok-cli is not installed (Debian package sigrok-cli, which scripts/deps installs)"
sigrok-cli -I vcd --show >/dev/null 2>&1 || skip "this sigrok-cli has no VCD input"
sigrok-cli -P i2c --show >/dev/null 2>&1 || skip "this sigrok-cli has no I2C decoder"

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

"${sim}" --trace "${work}/run.vcd" --log </dev/null >"${work}/out" 2>"${work}/log" ||
  fail "tolvik-sim ended with $?"

# The log's transactions as they stand, warnings aside: "S 0x48 W A | 40 A | 7F A | P".
grep -v '^tolvik-sim:' "${work}/log" | sed 's/  (warning: .*//' >"${work}/expected"
count=$(wc -l <"${work}/expected")
((count == 78)) || fail "tolvik-sim --log shows ${count} transactions, not 78"

# One time step is one platform call; the VCD's 1 us timescale makes sigrok's samplerate 1 MHz,
# one sample a step, so every change is a sample of its own.
calls=$(sed -n 's/^tolvik-sim: \([0-9]*\) platform calls.*/\1/p' "${work}/log")
last=$(tail -n 1 "${work}/run.vcd")
[[ ${last} == "#$((calls + 1))" ]] ||
  fail "the trace ends on '${last}', not on the close #$((calls + 1)) after ${calls} calls"

# The decoder's annotations, one a line ("i2c-1: Address write: 48"), in the log's form. A
# repeated START ends a transaction unstopped, as the monitor has it.
decode() {  # trace seen
  sigrok-cli -I vcd -i "$1" -P i2c:scl=SCL:sda=SDA \
    -A i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write \
    >"${work}/decoded" 2>"${work}/sigrok.err" || fail "sigrok-cli: $(cat "${work}/sigrok.err")"
  sigrok-cli -I vcd -i "$1" -P i2c:scl=SCL:sda=SDA -A i2c=warnings \
    >"${work}/warnings" 2>>"${work}/sigrok.err" || fail "sigrok-cli: $(cat "${work}/sigrok.err")"
  [[ ! -s ${work}/warnings ]] || fail "the decoder warns: $(head -5 "${work}/warnings")"
  awk '
    function finish() { if (line != "") print line; line = "" }
    { sub(/^i2c-[0-9]+: /, "") }
    $0 == "Start" { finish(); line = "S"; next }
    $0 == "Start repeat" { finish(); line = "S"; next }
    $0 == "Read" || $0 == "Write" { next }
    /^Address read: / { line = line " 0x" $3 " R"; next }
    /^Address write: / { line = line " 0x" $3 " W"; next }
    /^Data (read|write): / { line = line " | " $3; next }
    $0 == "ACK" { line = line " A"; next }
    $0 == "NACK" { line = line " N"; next }
    $0 == "Stop" { line = line " | P"; finish(); next }
    { print "unexpected annotation: " $0 > "/dev/stderr"; bad = 1 }
    END { finish(); exit bad }
  ' "${work}/decoded" >"$2" || fail "sigrok gave annotations this test does not know"
}

compare() {  # expected seen what
  if ! diff -u "$1" "$2" >"${work}/diff"; then
    head -40 "${work}/diff" >&2
    fail "sigrok decodes $3 otherwise than its --log says"
  fi
}

decode "${work}/run.vcd" "${work}/seen"
compare "${work}/expected" "${work}/seen" "the demonstration's trace"
echo "sigrok decodes all ${count} transactions as --log shows them, the last STOP included"

# Each chip kind's own transactions: an EEPROM's page write and random read, the two address
# bytes of the larger one, the sensor's pointer and its two-byte registers.
runs=(
  "--device 24c02@0x50|transfer -y COM1 w4@0x50 0x16 0x11 0x22 0x33"
  "--device 24c02@0x50|transfer -y COM1 w1@0x50 0x16 r3@0x50"
  "--device 24c32@0x57|transfer -y COM1 w4@0x57 0x0f 0xfe 0x44 0x55 w2@0x57 0x0f 0xfe r2@0x57"
  "--device lm75@0x49 --temperature -25|transfer -y COM1 w1@0x49 0x00 r2@0x49 w1@0x49 0x03 r2@0x49"
)
for run in "${runs[@]}"; do
  read -r -a board <<<"${run%%|*}"
  read -r -a words <<<"${run#*|}"
  "${tool}" "${board[@]}" --trace "${work}/chip.vcd" --log "${words[@]}" </dev/null \
    >"${work}/chip.out" 2>"${work}/chip.log" || fail "tolvik-i2c-sim ${run} ended with $?"
  grep -v '^tolvik-i2c-sim:' "${work}/chip.log" | sed 's/  (warning: .*//' >"${work}/chip.expected"
  [[ -s ${work}/chip.expected ]] || fail "tolvik-i2c-sim ${run} logged no transaction"
  decode "${work}/chip.vcd" "${work}/chip.seen"
  compare "${work}/chip.expected" "${work}/chip.seen" "tolvik-i2c-sim ${run}"
done
echo "and the transactions of each chip kind's ${#runs[@]} runs likewise"
