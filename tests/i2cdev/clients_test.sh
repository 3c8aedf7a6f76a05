#!/usr/bin/env bash
# The real Linux I2C programs, unmodified, on the simulated board that tolvik-i2cd-sim serves as
# /dev/i2c-N through the door. One group a run:
#   tools   i2c-tools: what they print is what tolvik-i2c-sim prints of the same board
#   python  smbus2, smbus and periphery (clients.py), from threads too
#   libi2c  programs on libi2c and on the bare ioctls (libi2c_client, limits_client)
#   serve   a server without a command, reached with LD_PRELOAD and the launcher, then stopped
#   traffic a server stopped while a program is busy on its bus
# CMake hands over the programs: I2CD_SIM, I2C_SIM, DOOR, LIBI2C_CLIENT, LIMITS_CLIENT.
set -euo pipefail

group=${1:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${I2CD_SIM:?}" "${I2C_SIM:?}" "${DOOR:?}"
# A port or a socket folder of one's own from the caller's shell would move every case off the
# board it means.
unset TOLVIK_PORT TOLVIK_I2CD_DIR

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-i2cdev.XXXXXX")
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do kill -TERM "${pid}" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "${pid}" 2>/dev/null || true; done
  rm -rf "${work}"
}
trap cleanup EXIT

source "${here}/../support/checks.sh"

# The lowest bus number this machine has no device of, as the server picks it: a real bus of the
# machine is never one a case means.
free_bus() {  # [above]
  local n=$((${1:--1} + 1))
  while [[ -e /dev/i2c-${n} || -e /dev/i2c/${n} ]]; do n=$((n + 1)); done
  echo "${n}"
}
bus=$(free_bus)

# tolvik-i2cd-sim on the board the options give, serving bus ${bus} while the command runs; its
# folder fresh each time, under this test's own. Its standard error goes to ${work}/served.err.
served() {  # board option... -- command...
  rm -rf "${work}/sock"
  "${I2CD_SIM}" --socket-dir "${work}/sock" --bus "${bus}" "$@" 2>"${work}/served.err"
}

# The 256 values an i2cdump grid shows, one a line by register: for a byte grid (b, c, i) the
# bytes; for a word grid (w) the words' low bytes, or with "high" their high bytes.
grid() {  # file [high]
  awk -v half="${2:-}" '
    /^[0-9a-f][0-9a-f]: / {
      if (length($2) == 4) {
        for (i = 2; i <= 9; i++) print (half == "high" ? substr($i, 1, 2) : substr($i, 3, 2))
      } else {
        for (i = 2; i <= 17; i++) print $i
      }
    }' "$1"
}

board_many=(--device expander@0x20 --device expander@0x3f --device converter@0x4c
            --device lm75@0x48 --device 24c02@0x50 --device 24c32@0x57)

tools_group() {
  local entry board options range
  # i2cdetect's grid is tolvik-i2c-sim detect's, byte for byte: the same probes, the same
  # answers. board | options | range
  local detects=(
    "||"
    "many||"
    "many|-a|"
    "many|-r|"
    "many|-q|"
    "many||0x10 0x4f"
    "many|-a -r|0x00 0x7f"
  )
  for entry in "${detects[@]}"; do
    IFS='|' read -r board options range <<<"${entry}"
    case_name="i2cdetect ${options} ${range} on the ${board:-default} board"
    local devices=() words=() limits=()
    [[ ${board} == many ]] && devices=("${board_many[@]}")
    read -r -a words <<<"${options}"
    read -r -a limits <<<"${range}"
    "${I2C_SIM}" "${devices[@]}" detect -y "${words[@]}" COM1 "${limits[@]}" >"${work}/expected" ||
      fail "tolvik-i2c-sim detect exited $?"
    status=0
    served "${devices[@]}" -- i2cdetect -y "${words[@]}" "${bus}" "${limits[@]}" \
      >"${work}/out" || status=$?
    expect_eq "exit status" "${status}" 0
    expect_same_file "i2cdetect's grid" "${work}/out" "${work}/expected"
  done

  case_name="i2cdetect -F"
  # i2cdetect opens /dev/i2c/N first and /dev/i2c-N when that is missing: either may be named.
  status=0
  served -- i2cdetect -F "${bus}" >"${work}/out" || status=$?
  expect_eq "exit status" "${status}" 0
  local heading
  heading=$(head -n 1 "${work}/out")
  [[ ${heading} == "Functionalities implemented by /dev/i2c/${bus}:" ||
     ${heading} == "Functionalities implemented by /dev/i2c-${bus}:" ]] ||
    fail "heading: got '${heading}'"
  local name functions=()
  for name in "I2C" "SMBus Quick Command" "SMBus Send Byte" "SMBus Receive Byte" \
      "SMBus Write Byte" "SMBus Read Byte" "SMBus Write Word" "SMBus Read Word" \
      "SMBus Process Call" "SMBus Block Write" "SMBus Block Read" "SMBus Block Process Call" \
      "SMBus PEC" "I2C Block Write" "I2C Block Read"; do
    functions+=("$(printf '%-32s yes' "${name}")")
  done
  expect_eq "functionalities" "$(tail -n +2 "${work}/out")" "$(printf '%s\n' "${functions[@]}")"

  # What one program writes the next one reads, the board living on between them; an EEPROM
  # given its write cycle's time before it is read. command | what it prints
  case_name="i2cset then i2cget"
  local pairs=(
    "i2cset -y ${bus} 0x20 0x55|"
    "i2cget -y ${bus} 0x20|0x55"
    "i2cget -y ${bus} 0x48 0 w|0x0019"
    "i2cset -y ${bus} 0x48 2 0x0046 w|"
    "i2cget -y ${bus} 0x48 2 w|0x0046"
    "i2cset -y ${bus} 0x50 0x21 0xab|"
    "sleep 0.05|"
    "i2cget -y ${bus} 0x50 0x21|0xab"
    "i2cset -y ${bus} 0x50 0x30 0x1234 w|"
    "sleep 0.05|"
    "i2cget -y ${bus} 0x50 0x30 w|0x1234"
    "i2cget -y ${bus} 0x50 0x31|0x12"
  )
  local script="" expected="" command printed
  for entry in "${pairs[@]}"; do
    IFS='|' read -r command printed <<<"${entry}"
    script+="${command} || echo \"exit \$? from ${command}\""$'\n'
    [[ -n ${printed} ]] && expected+="${printed}"$'\n'
  done
  status=0
  served --device expander@0x20 --device lm75@0x48 --device 24c02@0x50 -- bash -c "${script}" \
    >"${work}/out" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "what was read" "$(cat "${work}/out")" "${expected%$'\n'}"

  # An address nobody answers: each program's own words and exit code, the errno passed through,
  # and tolvik-i2c-sim's command of the same name says the same on its port.
  # program | its words after I2CBUS | exit status | standard error
  local absent=(
    "i2cget|0x21|2|Error: Read failed"
    "i2cset|0x21 0x00|1|Error: Write failed"
    "i2ctransfer|r1@0x21|1|Error: Sending messages failed: No such device or address"
  )
  local program code said words=()
  for entry in "${absent[@]}"; do
    IFS='|' read -r program command code said <<<"${entry}"
    case_name="${program} -y ${bus} ${command}"
    read -r -a words <<<"${command}"
    status=0
    served -- "${program}" -y "${bus}" "${words[@]}" >"${work}/out" || status=$?
    expect_eq "exit status" "${status}" "${code}"
    expect_eq "stdout" "$(cat "${work}/out")" ""
    expect_contains "stderr" "${work}/served.err" "${said}"
    status=0
    "${I2C_SIM}" "${program#i2c}" -y COM1 "${words[@]}" >"${work}/out" 2>"${work}/sim.err" ||
      status=$?
    expect_eq "tolvik-i2c-sim's exit status" "${status}" "${code}"
    expect_eq "tolvik-i2c-sim's stdout" "$(cat "${work}/out")" ""
    expect_eq "tolvik-i2c-sim's stderr" "$(cat "${work}/sim.err")" "${said}"
  done

  # A page written with i2ctransfer, then the four dumps: each shows the same 256 bytes, which
  # are those before the write with the page in place.
  case_name="i2ctransfer page write and i2cdump"
  local page=(01 02 03 04 05 06 07 08) mode
  status=0
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  served --device 24c02@0x50 -- bash -c '
    bus=$1 work=$2
    shift 2
    i2cdump -y "${bus}" 0x50 >"${work}/before" &&
    i2ctransfer -y "${bus}" "w$(($# + 1))@0x50" 0x00 "$@" &&
    sleep 0.05 &&
    i2cdump -y "${bus}" 0x50 >"${work}/dump.b" &&
    for mode in w c i; do i2cdump -y "${bus}" 0x50 "${mode}" >"${work}/dump.${mode}" || exit; done
  ' _ "${bus}" "${work}" "${page[@]/#/0x}" || status=$?
  expect_eq "exit status" "${status}" 0
  grid "${work}/before" | tail -n +$((${#page[@]} + 1)) >"${work}/rest"
  printf '%s\n' "${page[@]}" | cat - "${work}/rest" >"${work}/expected"
  for mode in b c i; do
    grid "${work}/dump.${mode}" >"${work}/bytes.${mode}"
    expect_same_file "i2cdump ${mode}'s bytes" "${work}/bytes.${mode}" "${work}/expected"
  done
  # A word at register r is byte r, low, and byte r + 1, high; after 0xff the chip's address
  # comes round to 0x00.
  grid "${work}/dump.w" >"${work}/words.low"
  expect_same_file "i2cdump w's low bytes" "${work}/words.low" "${work}/expected"
  grid "${work}/dump.w" high >"${work}/words.high"
  { tail -n +2 "${work}/expected"; head -n 1 "${work}/expected"; } >"${work}/expected.high"
  expect_same_file "i2cdump w's high bytes" "${work}/words.high" "${work}/expected.high"

  # A dump of every byte value: i2cdump's grid, its characters included, is tolvik-i2c-sim's.
  case_name="i2cdump against tolvik-i2c-sim dump"
  /usr/bin/python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(range(256)))' \
    "${work}/every.bin"
  "${I2C_SIM}" --device "24c02@0x50=${work}/every.bin" dump -y COM1 0x50 >"${work}/expected" \
    2>"${work}/sim.err" ||
    fail "tolvik-i2c-sim dump exited $?"
  status=0
  served --device "24c02@0x50=${work}/every.bin" -- i2cdump -y "${bus}" 0x50 b >"${work}/out" ||
    status=$?
  expect_eq "exit status" "${status}" 0
  expect_same_file "i2cdump's grid" "${work}/out" "${work}/expected"

  # i2ctransfer prints each read as tolvik-i2c-sim transfer does, on the converter with its
  # inputs set.
  local inputs=(--ain "0=1.0" --ain "1=2.0" --ain "2=3.0" --ain "3=4.0")
  local transfers=(
    "w1@0x48 0x44 r5"
    "w2@0x48 0x40 0x80 r3"
    "w1@0x20 0xa5 r1@0x20 w1@0x48 0x01 r2"
  )
  for entry in "${transfers[@]}"; do
    case_name="i2ctransfer ${entry}"
    read -r -a words <<<"${entry}"
    "${I2C_SIM}" "${inputs[@]}" transfer -y COM1 "${words[@]}" >"${work}/expected" ||
      fail "tolvik-i2c-sim transfer exited $?"
    status=0
    served "${inputs[@]}" -- i2ctransfer -y "${bus}" "${words[@]}" >"${work}/out" || status=$?
    expect_eq "exit status" "${status}" 0
    [[ -s ${work}/expected ]] || fail "tolvik-i2c-sim printed nothing"
    expect_same_file "i2ctransfer's lines" "${work}/out" "${work}/expected"
  done
}

# A program's run in a server: its exit status 0, and its lines shown when it was not.
expect_client() {  # what program...
  local what=$1
  shift
  status=0
  served "$@" >"${work}/out" || status=$?
  if ((status != 0)); then
    fail "${what} exited ${status}: $(cat "${work}/out" "${work}/served.err" |
      grep -v '^tolvik-i2cd-sim: \(serving\|programs reach\)' | head -c 3000)"
  fi
}

python_group() {
  case_name="smbus2, smbus and periphery"
  expect_client "clients.py" --device lm75@0x48 --device 24c02@0x50 --temperature 25.5 \
    -- /usr/bin/python3 "${here}/clients.py" "${bus}"
}

libi2c_group() {
  : "${LIBI2C_CLIENT:?}" "${LIMITS_CLIENT:?}"
  local board=(--device expander@0x20 --device lm75@0x48)
  case_name="libi2c"
  expect_client "libi2c_client" "${board[@]}" -- "${LIBI2C_CLIENT}" "${bus}"
  case_name="limits"
  expect_client "limits_client" "${board[@]}" -- "${LIMITS_CLIENT}" "${bus}" "$(free_bus "${bus}")"
}


serve_group() {
  local launcher entry signal code folder
  launcher=$(dirname "${I2CD_SIM}")/tolvik-i2c-door
  # The signal | the exit status it ends the server with | whether the folder was there before.
  # A shell's background job has SIGINT ignored: the server is started with it back at default,
  # as from a terminal.
  local stops=(
    "TERM|143|made"
    "INT|130|made"
    "HUP|129|there"
  )
  for entry in "${stops[@]}"; do
    IFS='|' read -r signal code folder <<<"${entry}"
    case_name="serve, stopped by SIG${signal}, the folder ${folder}"
    local dir=${work}/serve-${signal}
    [[ ${folder} == there ]] && mkdir -m 700 "${dir}"
    env --default-signal=INT "${I2CD_SIM}" --socket-dir "${dir}" 2>"${work}/serve.err" &
    local pid=$!
    servers+=("${pid}")
    local said="" served_bus="" socket=""
    wait_quietly 30 grep -q ' as /dev/i2c-[0-9]*, at ' "${work}/serve.err" ||
      fail "no serving line: $(cat "${work}/serve.err")"
    said=$(grep -m 1 ' as /dev/i2c-[0-9]*, at ' "${work}/serve.err" || true)
    [[ ${said} =~ as\ /dev/i2c-([0-9]+),\ at\ (.*)$ ]] && served_bus=${BASH_REMATCH[1]} &&
      socket=${BASH_REMATCH[2]}
    expect_eq "the bus served" "${served_bus}" "${bus}"
    expect_eq "the socket" "${socket}" "${dir}/i2c-${bus}"
    [[ -S ${socket} ]] || fail "no socket at '${socket}'"
    # Each way in sees what the one before it left on the board.
    # how | command | what it prints
    local ways=(
      "LD_PRELOAD|i2cset -y ${bus} 0x20 0x3c|"
      "LD_PRELOAD|i2cget -y ${bus} 0x20|0x3c"
      "launcher|i2cget -y ${bus} 0x20|0x3c"
    )
    local way how command printed words=() reach
    for way in "${ways[@]}"; do
      IFS='|' read -r how command printed <<<"${way}"
      read -r -a words <<<"${command}"
      reach=(env "LD_PRELOAD=${DOOR}")
      [[ ${how} == launcher ]] && reach=("${launcher}")
      status=0
      TOLVIK_I2CD_DIR=${dir} "${reach[@]}" "${words[@]}" >"${work}/out" 2>"${work}/err" ||
        status=$?
      expect_eq "${how} ${command}: exit status (stderr: $(cat "${work}/err"))" "${status}" 0
      expect_eq "${how} ${command}: stdout" "$(cat "${work}/out")" "${printed}"
    done
    kill -"${signal}" "${pid}" || fail "the server had ended before SIG${signal}"
    status=0
    # Quietly: the shell would announce the job's end by a signal, which is this case's point.
    wait "${pid}" 2>/dev/null || status=$?
    servers=()
    expect_eq "the server's exit status" "${status}" "${code}"
    [[ ! -e ${socket} ]] || fail "the socket ${socket} is left behind"
    if [[ ${folder} == made ]]; then
      [[ ! -e ${dir} ]] || fail "the folder ${dir} the server made is left behind"
    else
      [[ -d ${dir} ]] || fail "the folder ${dir} that was there before is gone"
    fi
    # With the server gone the bus is the system's again, which has none.
    status=0
    TOLVIK_I2CD_DIR=${dir} LD_PRELOAD=${DOOR} i2cget -y "${bus}" 0x20 >"${work}/out" \
      2>"${work}/err" || status=$?
    expect_eq "i2cget after the stop: exit status" "${status}" 1
    expect_contains "i2cget after the stop: stderr" "${work}/err" "No such file or directory"
  done
  # Without --socket-dir the server takes the folder the door looks in.
  case_name="serve in \$TOLVIK_I2CD_DIR"
  local dir=${work}/from-environment
  status=0
  TOLVIK_I2CD_DIR=${dir} "${I2CD_SIM}" --bus "${bus}" -- i2cget -y "${bus}" 0x20 \
    >"${work}/out" 2>"${work}/err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "stdout" "$(cat "${work}/out")" "0xff"
  expect_contains "where it served" "${work}/err" ", at ${dir}/i2c-${bus}"
}

# A stop in the middle of traffic: the transaction on the bus ends with its STOP, the client
# learns that the bus is gone (ENODEV) and nothing is left behind. With a command, the stop is
# passed on to it, and the server ends once it has.
traffic_group() {
  local loop=${work}/loop.py
  cat >"${loop}" <<'PY'
import sys
from smbus2 import SMBus
done = 0
with SMBus(int(sys.argv[1])) as bus:
    try:
        while True:
            if bus.read_word_data(0x48, 0) != 0x0019:
                sys.exit("a wrong temperature word")
            done += 1
            if done == 20:
                open(sys.argv[2], "w").close()
    except OSError as e:
        print(done, e.errno)
PY
  case_name="SIGTERM during traffic"
  local dir=${work}/traffic
  "${I2CD_SIM}" --socket-dir "${dir}" --bus "${bus}" --device lm75@0x48 --log     2>"${work}/traffic.err" &
  local pid=$!
  servers+=("${pid}")
  wait_quietly 30 test -S "${dir}/i2c-${bus}" || fail "no socket: $(cat "${work}/traffic.err")"
  TOLVIK_I2CD_DIR=${dir} LD_PRELOAD=${DOOR} /usr/bin/python3 "${loop}" "${bus}"     "${work}/going" >"${work}/loop.out" 2>&1 &
  local client=$!
  wait_quietly 30 test -e "${work}/going" || fail "the client made no 20 reads: $(cat "${work}/loop.out")"
  kill -TERM "${pid}"
  status=0
  wait "${pid}" 2>/dev/null || status=$?
  servers=()
  wait "${client}" || fail "the client failed: $(cat "${work}/loop.out")"
  expect_eq "the server's exit status" "${status}" 143
  local reads errno_seen
  read -r reads errno_seen <"${work}/loop.out"
  expect_eq "the client's errno once the server had gone" "${errno_seen}" 19
  ((reads >= 20)) || fail "only ${reads} reads"
  # Every transaction on the wire whole: the reads each end with their STOP.
  local unstopped
  unstopped=$(grep '^S 0x48 R' "${work}/traffic.err" | grep -vc ' | P$' || true)
  expect_eq "reads without their STOP" "${unstopped}" 0
  expect_contains "the log's summary" "${work}/traffic.err" " platform calls ("
  [[ ! -e ${dir} ]] || fail "the folder ${dir} is left behind"

  case_name="SIGTERM with a command"
  rm -f "${work}/going"
  "${I2CD_SIM}" --socket-dir "${dir}" --bus "${bus}" --device lm75@0x48 --     /usr/bin/python3 "${loop}" "${bus}" "${work}/going" >"${work}/loop.out"     2>"${work}/command.err" &
  pid=$!
  servers+=("${pid}")
  wait_quietly 30 test -e "${work}/going" || fail "the command made no 20 reads"
  kill -TERM "${pid}"
  status=0
  wait "${pid}" 2>/dev/null || status=$?
  servers=()
  # The command ended by the signal passed on, before it could see the bus go.
  expect_eq "the server's exit status" "${status}" 143
  expect_eq "the command's output" "$(cat "${work}/loop.out")" ""
  [[ ! -e ${dir} ]] || fail "the folder ${dir} is left behind"

  # The server ignores SIGPIPE, as all our programs do; its command must not inherit that, or a
  # pipeline of it would write on into a reader that has gone.
  case_name="the command's SIGPIPE"
  status=0
  served -- sh -c 'kill -PIPE $$; echo survived' >"${work}/out" || status=$?
  expect_eq "exit status" "${status}" 141
  expect_eq "stdout" "$(cat "${work}/out")" ""
}

case ${group} in
  tools | python | libi2c | serve | traffic) "${group}_group" ;;
  *)
    echo "usage: clients_test.sh tools|python|libi2c|serve|traffic" >&2
    exit 2
    ;;
esac
finish
