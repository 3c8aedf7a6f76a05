#!/usr/bin/env bash
# The real tolvik-i2c, through the guard, against its twin on the same board.
#   tolvik_i2c_test.sh arguments|transcript|boards|usb|faults|vanish|output
source "$(dirname "$0")/common.sh"
group=${1:?which group of cases}

real=${E2E_TOLVIK_I2C}
twin=${E2E_TOLVIK_I2C_SIM}

# Standard error without the log: the lines a run says of itself.
said() { grep -v -e "^S " -e "^tolvik-i2c-sim: " -e "^tolvik-i2c: [0-9]* platform calls" "$1" || true; }
# Runs the real program through the guard; leaves NAME.out, NAME.err, NAME.record and status.
run_real() {  # name "guard options" args...
  local name=$1 options=$2
  shift 2
  local guard_options=()
  read -r -a guard_options <<<"${options}"
  status=0
  guarded --record "${work}/${name}.record" "${guard_options[@]}" -- "${real}" "$@" </dev/null \
    >"${work}/${name}.out" 2>"${work}/${name}.err" || status=$?
}

check_record_basics() {  # record
  expect_eq "unexpected calls" "$(record_count "$1" unexpected)" 0
  expect_eq "termios and speed calls" "$(record_count "$1" "call termios")" 0
  expect_eq "protocol violations" "$(grep -c '^violation' "$1" || true)" 0
}

arguments_cases() {
  argument_cases "${real}" tolvik-i2c "detect, get, set, dump, transfer, check, recover"
  # Refused by the command itself, or for want of a terminal to ask on: before any port.
  local entry args expected words
  local cases=(
    "get -y 0x80|2|Error: get: chip address '0x80' is out of range 0x08 to 0x77"
    "transfer -y r1@0x50 0x10|2|Error: transfer: message 1 (r1@0x50) is a read and takes no data"
    "set 0x20 0x55|2|Error: not run: there is no terminal to ask for confirmation"
    "detect -y 0x10|2|Error: detect takes FIRST and LAST together"
    "check -y extra|2|tolvik-i2c: unexpected argument 'extra'; tolvik-i2c check takes no more"
    "--port USB0 detect -y|2|expected COMn (n from 1) or a path under /dev/"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args status_expected expected <<<"${entry}"
    case_name="tolvik-i2c ${args}"
    read -r -a words <<<"${args}"
    run_real args "" "${words[@]}"
    expect_eq "exit status" "${status}" "${status_expected}"
    expect_eq "stdout" "$(cat "${work}/args.out")" ""
    expect_contains "stderr" "${work}/args.err" "${expected}"
    expect_no_port_call "${work}/args.record"
    rm -f "${work}/args.record"
  done
}

# device board...: every command on each board, the twin's board on device and the guard's.
transcript_cases() {
  local devices=$1
  shift
  local boards=("$@")
  local commands=(
    "detect -y"
    "detect -y -r"
    "detect -y -a -q 0x00 0x7f"
    "set -y 0x20 0x55"
    "get -y 0x20"
    "get -y 0x20 0x3c c"
    "get -y 0x48 0x44 w"
    "set -y 0x48 0x40 0x7f"
    "set -y 0x20 0 1 2 3 i"
    "dump -y 0x20 -r 0x00-0x3f"
    "dump -y 0x48 i"
    "dump -y 0x20 w -r 0x10-0x1f"
    "transfer -y w1@0x48 0x44 r5"
    "transfer -y w1@0x20 0x00 r1@0x50"
    "get -y 0x50"
    "check -y"
    "recover -y"
  )
  local device board command words board_words
  for device in ${devices}; do
    for board in "${boards[@]}"; do
      read -r -a board_words <<<"${board}"
      for command in "${commands[@]}"; do
        case_name="${device} [${board:-defaults}] ${command}"
        read -r -a words <<<"${command}"
        local twin_status=0
        "${twin}" "${board_words[@]}" --port "${device}" --log "${words[@]}" </dev/null \
          >"${work}/twin.out" 2>"${work}/twin.err" || twin_status=$?
        run_real real "--devices ${device} ${board}" --port "${device}" "${words[@]}"
        local record=${work}/real.record
        expect_eq "exit status against tolvik-i2c-sim" "${status}" "${twin_status}"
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
    for command in "detect -y" "transfer -y w1@0x48 0x44 r5" "dump -y 0x20 c -r 0xf0-0xff"; do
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
  # The real program's own log, from its own calls and the SDA it read, reads as the twin's.
  for command in "detect -y" "transfer -y w1@0x48 0x44 r5" "dump -y 0x20 c -r 0xf0-0xff" \
    "get -y 0x49"; do
    case_name="--log ${command}"
    read -r -a words <<<"${command}"
    "${twin}" --log "${words[@]}" </dev/null >"${work}/twin.out" 2>"${work}/twin.err" || true
    run_real real "" --log "${words[@]}"
    expect_same_file "stdout against tolvik-i2c-sim" "${work}/real.out" "${work}/twin.out"
    expect_eq "log against tolvik-i2c-sim's" "$(sed 's/^tolvik-i2c: /NAME: /' "${work}/real.err")" \
      "$(sed 's/^tolvik-i2c-sim: /NAME: /' "${work}/twin.err")"
  done

  # And its waveform, from the same view, is the twin's wire step for step.
  for command in "detect -y -r 0x40 0x4f" "dump -y 0x48 i -r 0-0x3f" "check -y"; do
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
    for command in "detect -y 0x1f 0x22" "transfer -y w1@0x48 0x44 r5"; do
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
  run_real refused "" --trace-time real get -y 0x20
  expect_eq "exit status" "${status}" 2
  expect_eq "stderr" "$(head -n 1 "${work}/refused.err")" "tolvik-i2c: --trace-time needs --trace"
  expect_no_port_call "${work}/refused.record"

  case_name="TOLVIK_PORT"
  status=0
  TOLVIK_PORT=/dev/ttyACM0 guarded --record "${work}/env.record" --devices /dev/ttyACM0 -- \
    "${real}" get -y 0x20 </dev/null >"${work}/env.out" 2>"${work}/env.err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "stdout" "$(cat "${work}/env.out")" "0xff"
  expect_contains "record" "${work}/env.record" "event open /dev/ttyACM0 "
  status=0
  TOLVIK_PORT=/dev/ttyACM0 guarded --record "${work}/env.record" --devices COM1 -- \
    "${real}" --port COM1 get -y 0x20 </dev/null >"${work}/env.out" 2>"${work}/env.err" || status=$?
  expect_eq "--port over TOLVIK_PORT: stdout" "$(cat "${work}/env.out")" "0xff"
}

fault_cases() {
  # guard options | the port asked for | what the one line on stderr says
  local faults=(
    "--busy COM1||COM1 (/dev/ttyS0) cannot be opened: another process holds it"
    "--missing COM1||COM1 (/dev/ttyS0) cannot be opened: no such device"
    "--denied COM1||COM1 (/dev/ttyS0) cannot be opened: permission denied"
    "--not-tty COM1||COM1 (/dev/ttyS0) cannot be opened: it is no serial port"
    "--devices COM2||COM1 (/dev/ttyS0) cannot be opened: no such device"
    "--devices COM1|/dev/ttyUSB0|/dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: no such device"
    "--devices /dev/ttyUSB0 --busy /dev/ttyUSB0|/dev/ttyUSB0|/dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: another process holds it"
  )
  local entry options port said_text
  for entry in "${faults[@]}"; do
    IFS='|' read -r options port said_text <<<"${entry}"
    case_name="${options} ${port}"
    local args=(detect -y)
    [[ -z ${port} ]] || args=(--port "${port}" "${args[@]}")
    run_real fault "${options}" "${args[@]}"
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
  # makes some 3 370 line calls, 7 400 with every call made.
  local n extra
  for n in 4 5 100 3000 "5000 --exact-calls"; do
    read -r n extra <<<"${n}"
    case_name="vanish after ${n}${extra:+ ${extra}}"
    # shellcheck disable=SC2086  # no words, or the one option
    run_real vanish "--vanish-after ${n}" detect -y ${extra}
    expect_eq "exit status" "${status}" 1
    expect_eq "stdout" "$(cat "${work}/vanish.out")" ""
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
  guarded -- "${real}" detect -y </dev/null >/dev/full 2>"${work}/full.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_eq "stderr" "$(cat "${work}/full.err")" \
    "Error: writing the result to standard output failed: No space left on device"

  case_name="standard output closed"
  status=0
  guarded -- "${real}" get -y 0x20 </dev/null >&- 2>"${work}/closed.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_contains "stderr" "${work}/closed.err" "Error: writing the result to standard output failed: "

  case_name="a reader that went away"
  status=0
  # A pipe whose reader has gone before the program starts.
  python3 -c 'import os, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execvp(sys.argv[1], sys.argv[1:])' "${guard[@]}" -- "${real}" dump -y 0x20 b </dev/null \
    2>"${work}/pipe.err" || status=$?
  expect_eq "exit status" "${status}" 1
  expect_eq "stderr" "$(cat "${work}/pipe.err")" \
    "Error: writing the result to standard output failed: Broken pipe"
}

case ${group} in
  arguments) arguments_cases ;;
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
