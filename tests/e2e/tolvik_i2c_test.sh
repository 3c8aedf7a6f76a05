#!/usr/bin/env bash
# The real tolvik-i2c, through the guard, against its twin on the same board.
#   tolvik_i2c_test.sh arguments|transcript|boards|usb|faults|vanish|output
source "$(dirname "$0")/common.sh"
group=${1:?which group of cases}

real=${E2E_TOLVIK_I2C}
twin=${E2E_TOLVIK_I2C_SIM}
# An I2CBUS that is a number is a bus tolvik-i2cd serves: a server of the caller's would answer
# a case that means none. This folder serves nothing.
mkdir "${work}/served"
export TOLVIK_I2CD_DIR=${work}/served

# Standard error without the log: the lines a run says of itself.
said() { grep -v -e "^S " -e "^tolvik-i2c-sim: " -e "^tolvik-i2c: [0-9]* platform calls" "$1" || true; }
# Runs the real program through the guard, standard input from the file ${input} (default
# none); leaves NAME.out, NAME.err, NAME.record and status.
run_real() {  # name "guard options" args...
  local name=$1 options=$2
  shift 2
  local guard_options=()
  read -r -a guard_options <<<"${options}"
  status=0
  guarded --record "${work}/${name}.record" "${guard_options[@]}" -- "${real}" "$@" \
    <"${input:-/dev/null}" >"${work}/${name}.out" 2>"${work}/${name}.err" || status=$?
}

check_record_basics() {  # record
  expect_eq "unexpected calls" "$(record_count "$1" unexpected)" 0
  expect_eq "termios and speed calls" "$(record_count "$1" "call termios")" 0
  expect_eq "protocol violations" "$(grep -c '^violation' "$1" || true)" 0
}

arguments_cases() {
  argument_cases "${real}" tolvik-i2c "detect, get, set, dump, transfer, check, recover"
  # Refused by the command's own words, as the Linux I2C tools refuse them (a usage error,
  # exit 1), by check's and recover's (exit 2, or for want of a terminal to ask on), or a
  # served bus found missing: before any port. A line of the old shape, the port an option
  # and no I2CBUS, is such a usage error too, or names a served bus: it reaches no chip.
  # arguments | exit status | what stderr says | and what else
  local entry args expected also words
  local cases=(
    "get -y COM1 0x80|1|Error: Chip address out of range (0x08-0x77)!|Usage: tolvik-i2c get "
    "get -y -a COM1 0x80|1|Error: Chip address out of range (0x00-0x7f)!|Usage: tolvik-i2c get "
    "get -y 9 0x20|1|Error: Could not open file \`/dev/i2c-9' or \`/dev/i2c/9': No such file or directory|"
    "transfer -y COM1 r1@0x50 0x10|1|Error: Invalid direction|Error: faulty argument is '0x10'"
    "detect -y COM1 0x10|1|Usage: tolvik-i2c detect |"
    "detect -y COM1 0x10 0x80|1|Error: LAST argument out of range (0x10-0x77)!|Usage: tolvik-i2c detect "
    "detect -y USB0|1|Error: I2C bus name doesn't match any bus present!|Usage: tolvik-i2c detect "
    "get -V|0|tolvik-i2c get version |"
    "check -y extra|2|tolvik-i2c: unexpected argument 'extra'; tolvik-i2c check takes no more|"
    "check|2|Error: not run: there is no terminal to ask for confirmation|"
    "--port USB0 check -y|2|expected COMn (n from 1) or a path under /dev/|"
    "get -y 0x20|1|Usage: tolvik-i2c get |"
    "--port COM1 detect -y|1|Error: No i2c-bus specified!|Usage: tolvik-i2c detect "
    "dump -y 0x20 -r 0x00-0x3f|1|Error: Chip address is not a number!|Usage: tolvik-i2c dump "
    "transfer -y w1@0x48 0x44 r5|1|Error: I2C bus name doesn't match any bus present!|"
    "set -y 0x48 0x40 0x7f|1|Error: Could not open file \`/dev/i2c-72' or \`/dev/i2c/72': No such file or directory|"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args status_expected expected also <<<"${entry}"
    case_name="tolvik-i2c ${args}"
    read -r -a words <<<"${args}"
    run_real args "" "${words[@]}"
    expect_eq "exit status" "${status}" "${status_expected}"
    expect_eq "stdout" "$(cat "${work}/args.out")" ""
    expect_contains "stderr" "${work}/args.err" "${expected}"
    [[ -z ${also} ]] || expect_contains "stderr" "${work}/args.err" "${also}"
    expect_no_port_call "${work}/args.record"
    rm -f "${work}/args.record"
  done
  question_cases
}

# Without -y a command asks on standard error, as the Linux I2C tools do, after the port is
# open, and reads one line of answer from standard input whatever that is: the end of input or
# a no ends the run with nothing sent on the bus; Enter or a yes runs it as -y would.
question_cases() {
  # answer (a printf format) | whether it runs | command | what the question says
  local entry answer runs command asked words yes_words
  local cases=(
    "|no|get COM1 0x20|I will read from device file /dev/ttyS0, chip address 0x20, current data"
    "|no|set COM1 0x20 0x55|I will write to device file /dev/ttyS0, chip address 0x20,"
    "|no|dump -r 0-0xf COM1 0x48 b|I will probe file /dev/ttyS0, address 0x48, mode byte"
    "|no|detect COM1|I will probe address range 0x08-0x77."
    "|no|transfer COM1 w1@0x48 0x44 r5|msg 1: addr 0x48, read, len 5"
    "n\n|no|set COM1 0x20 0x55|data 0x55, mode byte."
    "y\n|yes|set COM1 0x20 0x55|data 0x55, mode byte."
    "x\n|yes|get COM1 0x48 0x44 w|chip address 0x48, data address"
    "\n|yes|dump -r 0-0xf COM1 0x48 b|Probe range limited to 0x00-0x0f."
    "\n|no|transfer COM1 w1@0x48 0x44 r5|Continue? [y/N] "
    "Y\n|yes|transfer COM1 w1@0x48 0x44 r5|msg 0: addr 0x48, write, len 1, buf 0x44"
    "y|no|get COM1 0x20|using read byte."
    "y|yes|detect COM1 0x40 0x4f|I will probe address range 0x40-0x4f."
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r answer runs command asked <<<"${entry}"
    case_name="'${answer}' to ${command}"
    read -r -a words <<<"${command}"
    yes_words=("${words[0]}" -y "${words[@]:1}")
    # shellcheck disable=SC2059  # the answer is a format, for its line end
    printf "${answer}" >"${work}/answer"
    input=${work}/answer run_real asked "" "${words[@]}"
    local record=${work}/asked.record
    expect_eq "exit status" "${status}" 0
    expect_eq "the question's first line" "$(head -n 1 "${work}/asked.err")" \
      "WARNING! This program can confuse your I2C bus, cause data loss and worse!"
    expect_contains "the question" "${work}/asked.err" "${asked}"
    expect_contains "the question" "${work}/asked.err" "Continue? ["
    expect_contains "record: the port opened before the question" "${record}" \
      "event open /dev/ttyS0 "
    check_record_basics "${record}"
    if [[ ${runs} == yes ]]; then
      run_real yes "" "${yes_words[@]}"
      expect_eq "exit status with -y" "${status}" 0
      [[ -n $(record_transactions "${record}") ]] || fail "nothing was sent on the bus"
      expect_same_file "stdout against the run with -y" "${work}/asked.out" "${work}/yes.out"
      expect_eq "bus record against the run with -y" "$(record_transactions "${record}")" \
        "$(record_transactions "${work}/yes.record")"
      expect_eq "line calls against the run with -y" "$(record_counts "${record}")" \
        "$(record_counts "${work}/yes.record")"
    else
      expect_eq "stdout" "$(cat "${work}/asked.out")" ""
      expect_eq "the last line" "$(tail -n 1 "${work}/asked.err" | sed 's/^Continue? \[[yYnN/]*\] //')" \
        "Aborting on user request."
      expect_eq "bus record" "$(record_transactions "${record}")" ""
      expect_eq "line calls" "$(line_calls "${record}")" 0
    fi
  done
}

# device board...: every command on each board, the twin's board on device and the guard's.
# DEV in a command is the device: the I2CBUS word, or check's and recover's --port, which
# goes after their name or before it.
transcript_cases() {
  local devices=$1
  shift
  local boards=("$@")
  local commands=(
    "detect -y DEV"
    "detect -y -r DEV"
    "detect -y -a -q DEV 0x00 0x7f"
    "set -y DEV 0x20 0x55"
    "get -y DEV 0x20"
    "get -y DEV 0x20 0x3c c"
    "get -y DEV 0x48 0x44 w"
    "set -y DEV 0x48 0x40 0x7f"
    "set -y DEV 0x20 0 1 2 3 i"
    "dump -y -r 0x00-0x3f DEV 0x20"
    "dump -y DEV 0x48 i"
    "dump -y -r 0x10-0x1f DEV 0x20 w"
    "transfer -y DEV w1@0x48 0x44 r5"
    "transfer -y DEV w1@0x20 0x00 r1@0x50"
    "get -y DEV 0x50"
    "check -y --port DEV"
    "--port DEV recover -y"
  )
  local device board command words board_words
  for device in ${devices}; do
    for board in "${boards[@]}"; do
      read -r -a board_words <<<"${board}"
      for command in "${commands[@]}"; do
        command=${command//DEV/${device}}
        case_name="${device} [${board:-defaults}] ${command}"
        read -r -a words <<<"${command}"
        local twin_status=0
        "${twin}" "${board_words[@]}" --log "${words[@]}" </dev/null \
          >"${work}/twin.out" 2>"${work}/twin.err" || twin_status=$?
        run_real real "--devices ${device} ${board}" "${words[@]}"
        local record=${work}/real.record
        expect_eq "exit status against tolvik-i2c-sim" "${status}" "${twin_status}"
        set_aside_figures "${work}/real.out" "${work}/twin.out"
        expect_same_file "stdout against tolvik-i2c-sim" "${work}/real.out" "${work}/twin.out"
        expect_eq "stderr against tolvik-i2c-sim's" "$(cat "${work}/real.err")" \
          "$(said "${work}/twin.err")"
        expect_eq "bus record against tolvik-i2c-sim --log" "$(record_transactions "${record}")" \
          "$(logged "${work}/twin.err")"
        # The same platform calls, kind by kind.
        expect_eq "line calls against tolvik-i2c-sim's platform calls" \
          "$(record_counts "${record}")" "$(summary_counts "${work}/twin.err")"
        check_record_basics "${record}"
        expect_eq "opens" "$(record_count "${record}" "call open")" 1
        expect_contains "record" "${record}" "event open ${device/COM1//dev/ttyS0} "
      done
    done
  done

}

# The floor only waits, and the skip leaves out the same calls in both programs, or none with
# --exact-calls: with each, the real program makes the twin's calls, call for call.
timing_cases() {
  # tolvik-i2c's options | tolvik-i2c-sim's
  local variants=(
    "--exact-calls|--exact-calls"
    "--khz 0|"
    "--khz 400 --exact-calls|--exact-calls"
  )
  local entry command real_words twin_words words
  for entry in "${variants[@]}"; do
    read -r -a real_words <<<"${entry%%|*}"
    read -r -a twin_words <<<"${entry#*|}"
    for command in "detect -y COM1" "transfer -y COM1 w1@0x48 0x44 r5" \
      "dump -y -r 0xf0-0xff COM1 0x20 c"; do
      case_name="${entry%%|*} ${command}"
      read -r -a words <<<"${command}"
      "${twin}" --log "${twin_words[@]}" "${words[@]}" </dev/null >"${work}/twin.out" \
        2>"${work}/twin.err" || true
      run_real real "" "${real_words[@]}" "${words[@]}"
      local record=${work}/real.record
      expect_eq "exit status" "${status}" 0
      expect_same_file "stdout against tolvik-i2c-sim" "${work}/real.out" "${work}/twin.out"
      expect_eq "bus record against tolvik-i2c-sim --log" \
        "$(record_transactions "${record}")" "$(logged "${work}/twin.err")"
      expect_eq "line calls against tolvik-i2c-sim's platform calls" \
        "$(record_counts "${record}")" "$(summary_counts "${work}/twin.err")"
      check_record_basics "${record}"
    done
  done
}

log_cases() {
  local command words
  # The real program's own log, from its own calls and the SDA it read, reads as the twin's,
  # what the command says in between included: each line after the transactions it is about.
  for command in "detect -y COM1" "transfer -y COM1 w1@0x48 0x44 r5" \
    "dump -y -r 0xf0-0xff COM1 0x20 c" "get -y COM1 0x49" "get -y COM1 0x49 0x10 c"; do
    case_name="--log ${command}"
    read -r -a words <<<"${command}"
    "${twin}" --log "${words[@]}" </dev/null >"${work}/twin.out" 2>"${work}/twin.err" || true
    run_real real "" --log "${words[@]}"
    expect_same_file "stdout against tolvik-i2c-sim" "${work}/real.out" "${work}/twin.out"
    expect_eq "log against tolvik-i2c-sim's" "$(sed 's/^tolvik-i2c: /NAME: /' "${work}/real.err")" \
      "$(sed 's/^tolvik-i2c-sim: /NAME: /' "${work}/twin.err")"
  done

  # And its waveform, from the same view, is the twin's wire step for step.
  for command in "detect -y -r COM1 0x40 0x4f" "dump -y -r 0-0x3f COM1 0x48 i" "check -y"; do
    case_name="--trace ${command}"
    read -r -a words <<<"${command}"
    "${twin}" --trace "${work}/twin.vcd" "${words[@]}" </dev/null >/dev/null 2>&1 || true
    run_real real "" --trace "${work}/real.vcd" "${words[@]}"
    expect_same_file "trace against tolvik-i2c-sim's" "${work}/real.vcd" "${work}/twin.vcd"
  done

  # In real time the trace is the program's own clock at each call: behind the floor every phase
  # holds its minimum, however slow or loaded the machine. Without the floor how long a phase
  # lasts is the machine's business; the checker still reads the trace whole.
  local khz
  for khz in 100 0; do
    for command in "detect -y COM1 0x1f 0x22" "transfer -y COM1 w1@0x48 0x44 r5"; do
      case_name="--trace-time real --khz ${khz} ${command}"
      read -r -a words <<<"${command}"
      run_real real "" --khz "${khz}" --trace "${work}/real.vcd" --trace-time real "${words[@]}"
      expect_eq "exit status" "${status}" 0
      expect_contains "header" "${work}/real.vcd" '$timescale 1 ns $end'
      status=0
      "${E2E_TOLVIK_TIMING}" "${work}/real.vcd" >"${work}/timing.out" 2>&1 || status=$?
      if [[ ${khz} == 100 ]]; then
        expect_eq "tolvik-timing's exit status" "${status}" 0
        expect_contains "tolvik-timing" "${work}/timing.out" "every phase holds its minimum"
      else
        [[ ${status} == 0 || ${status} == 1 ]] || fail "tolvik-timing could not read the trace"
      fi
    done
  done
  case_name="--trace-time without --trace"
  run_real refused "" --trace-time real get -y COM1 0x20
  expect_eq "exit status" "${status}" 2
  expect_eq "stderr" "$(head -n 1 "${work}/refused.err")" "tolvik-i2c: --trace-time needs --trace"
  expect_no_port_call "${work}/refused.record"

  # TOLVIK_PORT is check's and recover's port when --port names none; a command's I2CBUS is
  # its port whatever TOLVIK_PORT says.
  # the devices of the board | arguments | the device opened | what stdout holds
  local entry devices args opened printed
  local ported=(
    "/dev/ttyACM0|check -y|/dev/ttyACM0|SDA with the bus idle: high, ok"
    "COM1|--port COM1 check -y|/dev/ttyS0|SDA with the bus idle: high, ok"
    "COM1|recover -y --port COM1|/dev/ttyS0|SDA was high, nothing held the bus; sent a STOP"
    "COM1|get -y COM1 0x20|/dev/ttyS0|0xff"
  )
  for entry in "${ported[@]}"; do
    IFS='|' read -r devices args opened printed <<<"${entry}"
    case_name="TOLVIK_PORT=/dev/ttyACM0 ${args}"
    read -r -a words <<<"${args}"
    status=0
    TOLVIK_PORT=/dev/ttyACM0 guarded --record "${work}/env.record" --devices "${devices}" -- \
      "${real}" "${words[@]}" </dev/null >"${work}/env.out" 2>"${work}/env.err" || status=$?
    expect_eq "exit status" "${status}" 0
    expect_contains "stdout" "${work}/env.out" "${printed}"
    expect_contains "record" "${work}/env.record" "event open ${opened} "
  done
}

fault_cases() {
  # guard options | arguments | what the one line on stderr says
  local faults=(
    "--busy COM1|detect -y COM1|COM1 (/dev/ttyS0) cannot be opened: another process holds it"
    "--missing COM1|detect -y COM1|COM1 (/dev/ttyS0) cannot be opened: no such device"
    "--denied COM1|detect -y COM1|COM1 (/dev/ttyS0) cannot be opened: permission denied"
    "--not-tty COM1|detect -y COM1|COM1 (/dev/ttyS0) cannot be opened: it is no serial port"
    "--devices COM2|detect -y COM1|COM1 (/dev/ttyS0) cannot be opened: no such device"
    "--devices COM2|check -y|COM1 (/dev/ttyS0) cannot be opened: no such device"
    "--devices COM1|detect -y /dev/ttyUSB0|/dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: no such device"
    "--devices COM1|recover -y --port /dev/ttyUSB0|/dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: no such device"
    "--devices /dev/ttyUSB0 --busy /dev/ttyUSB0|detect -y /dev/ttyUSB0|/dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: another process holds it"
    "--devices COM1 --busy COM1|get COM1 0x20|COM1 (/dev/ttyS0) cannot be opened: another process holds it"
  )
  local entry options args said_text words
  for entry in "${faults[@]}"; do
    IFS='|' read -r options args said_text <<<"${entry}"
    case_name="${options} ${args}"
    read -r -a words <<<"${args}"
    run_real fault "${options}" "${words[@]}"
    expect_eq "exit status" "${status}" 1
    expect_eq "stdout" "$(cat "${work}/fault.out")" ""
    expect_eq "lines on stderr" "$(wc -l <"${work}/fault.err")" 1
    expect_contains "stderr" "${work}/fault.err" "tolvik-i2c: ${said_text}"
    expect_eq "line calls" "$(line_calls "${work}/fault.record")" 0
    check_record_basics "${work}/fault.record"
  done
}

vanish_cases() {
  # isatty, flock and TIOCEXCL are calls 1 to 3 on the port; the line calls follow. A detect
  # makes some 13 300 line calls, 29 200 with every call made. Its grid comes out a row at a
  # time, the heading before the first probe: what was printed before the loss stays, whole
  # rows of the grid the whole run prints, and nothing after.
  local n extra rows whole
  for n in 4 5 100 3000 12000 "5000 --exact-calls" "28000 --exact-calls"; do
    read -r n extra <<<"${n}"
    case_name="vanish after ${n}${extra:+ ${extra}}"
    # shellcheck disable=SC2086  # no words, or the one option
    run_real grid "" ${extra} detect -y COM1
    expect_eq "exit status of the whole run" "${status}" 0
    # shellcheck disable=SC2086
    run_real vanish "--vanish-after ${n}" ${extra} detect -y COM1
    expect_eq "exit status" "${status}" 1
    rows=$(wc -l <"${work}/vanish.out")
    whole=$(wc -l <"${work}/grid.out")
    head -n "${rows}" "${work}/grid.out" >"${work}/grid.rows"
    expect_same_file "stdout against the whole grid's first ${rows} lines" "${work}/vanish.out" \
      "${work}/grid.rows"
    ((rows >= 1 && rows < whole)) ||
      fail "stdout holds ${rows} of the grid's ${whole} lines: $(cat "${work}/vanish.out")"
    expect_eq "stderr" "$(cat "${work}/vanish.err")" \
      "tolvik-i2c: COM1 (/dev/ttyS0) stopped working: Input/output error"
    expect_eq "line calls that reached the board" "$(monitor_calls "${work}/vanish.record")" \
      $((n - 4))
  done
}

output_cases() {
  # A result that cannot be written is a failure, and nothing of it is there to be taken for
  # a result.
  case_name="standard output full"
  status=0
  guarded -- "${real}" detect -y COM1 </dev/null >/dev/full 2>"${work}/full.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_eq "stderr" "$(cat "${work}/full.err")" \
    "Error: writing the result to standard output failed: No space left on device"

  case_name="standard output closed"
  status=0
  guarded -- "${real}" get -y COM1 0x20 </dev/null >&- 2>"${work}/closed.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_contains "stderr" "${work}/closed.err" "Error: writing the result to standard output failed: "

  case_name="a reader that went away"
  status=0
  # A pipe whose reader has gone before the program starts.
  python3 -c 'import os, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execvp(sys.argv[1], sys.argv[1:])' "${guard[@]}" -- "${real}" dump -y COM1 0x20 b </dev/null \
    2>"${work}/pipe.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_eq "stderr" "$(cat "${work}/pipe.err")" \
    "Error: writing the result to standard output failed: Broken pipe"
}

# The real program on a converter whose status comes late gives what its twin gives: the same
# output and the same transactions, the figures check measures set aside.
converter_cases() {
  local converter command words
  for converter in ch341; do
    for command in "detect -y COM1" "transfer -y COM1 w1@0x48 0x44 r5" "get -y COM1 0x20" \
      "check -y"; do
      case_name="--converter ${converter} ${command}"
      read -r -a words <<<"${command}"
      local twin_status=0
      "${twin}" --converter "${converter}" --log "${words[@]}" </dev/null >"${work}/twin.out" \
        2>"${work}/twin.err" || twin_status=$?
      run_real real "--converter ${converter}" "${words[@]}"
      expect_eq "exit status against tolvik-i2c-sim" "${status}" "${twin_status}"
      set_aside_figures "${work}/real.out" "${work}/twin.out"
      expect_same_file "stdout against tolvik-i2c-sim" "${work}/real.out" "${work}/twin.out"
      expect_eq "bus record against tolvik-i2c-sim --log" \
        "$(record_transactions "${work}/real.record")" "$(logged "${work}/twin.err")"
      check_record_basics "${work}/real.record"
    done
  done
}

case ${group} in
  arguments) arguments_cases ;;
  converters) converter_cases ;;
  transcript)
    transcript_cases COM1 ""
    timing_cases
    log_cases
    ;;
  boards)
    transcript_cases COM1 "--absent converter --pin 3=0 --pin 6=0 --ain 0=4 --ain 2=1.03" \
      "--lines dsr,ring"
    ;;
  usb) transcript_cases /dev/ttyUSB0 "" ;;
  faults) fault_cases ;;
  vanish) vanish_cases ;;
  output) output_cases ;;
  *) echo "unknown group ${group}" >&2; exit 2 ;;
esac
finish
