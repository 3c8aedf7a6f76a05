#!/usr/bin/env bash
# The real tolvik, through the guard, against its twin on the same board.
#   tolvik_test.sh arguments|transcript|faults|vanish|contention|ports
source "$(dirname "$0")/common.sh"
group=${1:?which group of cases}

readonly open_flags="O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC"

# The twin's bus log without its closing summary, and the record's transactions, line by line.
twin_transactions() { grep -v '^tolvik-sim:' "$1" || true; }
record_transactions() { sed -n 's/^transaction //p' "$1"; }

# What a run with no port prints: every byte unanswered, the same as a board with nothing on it.
"${E2E_TOLVIK_SIM}" --absent expander --absent converter </dev/null >"${work}/no-port.out"

# Runs tolvik through the guard; leaves NAME.out, NAME.err, NAME.record and status.
run_tolvik() {  # name guard-options...
  local name=$1
  shift
  status=0
  guarded --record "${work}/${name}.record" "$@" -- "${E2E_TOLVIK}" </dev/null \
    >"${work}/${name}.out" 2>"${work}/${name}.err" || status=$?
}

# What must hold of every record: nothing unexpected, no terminal set-up, the port opened as
# designed, and every descriptor opened on a failed device closed again.
check_record_basics() {  # record
  expect_eq "unexpected calls" "$(record_count "$1" unexpected)" 0
  expect_eq "termios and speed calls" "$(record_count "$1" "call termios")" 0
  local opened
  opened=$(grep -c '^event open .*: fd [0-9]*$' "$1" || true)
  if [[ -n $(sed -n 's/^event open [^ ]* \([^:]*\):.*/\1/p' "$1" | grep -vxF "${open_flags}") ]]; then
    fail "open flags other than ${open_flags}: $(grep '^event open' "$1")"
  fi
  if ! grep -q '^event lock .*: taken$' "$1"; then
    expect_eq "closes after a refused open" "$(record_count "$1" "call close")" "${opened}"
  fi
}

transcript_cases() {
  # Boards that make the program print different things: all present, a device missing, an
  # input moved, pins held low.
  local boards=(
    ""
    "--absent converter --ain 0=1.2"
    "--absent expander"
    "--pin 3=0 --pin 6=0 --ain 2=4 --ain 3=0.01"
  )
  local board i=0
  for board in "${boards[@]}"; do
    case_name="board ${i}: ${board:-defaults}"
    i=$((i + 1))
    # shellcheck disable=SC2086  # the board is a list of words
    "${E2E_TOLVIK_SIM}" --log ${board} </dev/null >"${work}/twin.out" 2>"${work}/twin.err"
    # shellcheck disable=SC2086
    run_tolvik real ${board}
    local record=${work}/real.record
    expect_eq "exit status" "${status}" 0
    expect_same_file "stdout against tolvik-sim" "${work}/real.out" "${work}/twin.out"
    expect_eq "stderr" "$(cat "${work}/real.err")" ""
    expect_eq "bus record against tolvik-sim --log" "$(record_transactions "${record}")" \
      "$(twin_transactions "${work}/twin.err")"
    expect_eq "protocol violations" "$(grep -c '^violation' "${record}" || true)" 0
    check_record_basics "${record}"
    expect_eq "opens" "$(record_count "${record}" "call open")" 1
    local check
    for check in "isatty 1" "flock 1" "ioctl TIOCEXCL 1"; do
      expect_eq "${check% *} calls" "$(record_count "${record}" "call ${check% *}")" "${check##* }"
    done
    # One system call per line operation, of the matching kind.
    local pair
    for pair in TIOCSBRK:break_on TIOCCBRK:break_off TIOCMBIS:dtr_on TIOCMBIC:dtr_off \
      TIOCMGET:modem_status; do
      expect_eq "${pair} calls" "$(record_count "${record}" "call ioctl ${pair%:*}")" \
        "$(record_count "${record}" "monitor ${pair#*:}")"
    done
    local twin_total
    twin_total=$(sed -n 's/^tolvik-sim: \([0-9]*\) platform calls.*/\1/p' "${work}/twin.err")
    expect_eq "line calls against tolvik-sim's platform calls" "$(line_calls "${record}")" \
      "${twin_total}"
  done
}

# The floor only waits, and the skip leaves out the same calls in both programs: with either
# option, the real program still makes the twin's calls, call for call.
timing_cases() {
  # tolvik's options | tolvik-sim's
  local variants=(
    "--khz 0|"
    "--khz 400|"
    "--khz 1|"
    "--skip-unchanged|--skip-unchanged"
    "--skip-unchanged --khz 0|--skip-unchanged"
  )
  local entry real_words twin_words
  for entry in "${variants[@]}"; do
    case_name="tolvik ${entry%%|*}"
    read -r -a real_words <<<"${entry%%|*}"
    read -r -a twin_words <<<"${entry#*|}"
    "${E2E_TOLVIK_SIM}" --log "${twin_words[@]}" </dev/null >"${work}/twin.out" 2>"${work}/twin.err"
    status=0
    guarded --record "${work}/timed.record" -- "${E2E_TOLVIK}" "${real_words[@]}" </dev/null \
      >"${work}/timed.out" 2>"${work}/timed.err" || status=$?
    local record=${work}/timed.record
    expect_eq "exit status" "${status}" 0
    expect_same_file "stdout against tolvik-sim" "${work}/timed.out" "${work}/twin.out"
    expect_eq "stderr" "$(cat "${work}/timed.err")" ""
    expect_eq "bus record against tolvik-sim --log" "$(record_transactions "${record}")" \
      "$(twin_transactions "${work}/twin.err")"
    local pair
    for pair in TIOCSBRK:break_on TIOCCBRK:break_off TIOCMBIS:dtr_on TIOCMBIC:dtr_off \
      TIOCMGET:modem_status; do
      expect_eq "${pair} calls" "$(record_count "${record}" "call ioctl ${pair%:*}")" \
        "$(record_count "${record}" "monitor ${pair#*:}")"
    done
    local twin_total
    twin_total=$(sed -n 's/^tolvik-sim: \([0-9]*\) platform calls.*/\1/p' "${work}/twin.err")
    expect_eq "line calls against tolvik-sim's platform calls" "$(line_calls "${record}")" \
      "${twin_total}"
    check_record_basics "${record}"
  done
}

# The real program's waveform, from its own calls and the SDA it read, is the twin's wire step for
# step; in real time, behind the floor, every phase of the run holds its minimum.
trace_cases() {
  local board
  for board in "" "--absent converter --pin 3=0"; do
    case_name="--trace, board ${board:-defaults}"
    # shellcheck disable=SC2086  # the board is a list of words
    "${E2E_TOLVIK_SIM}" ${board} --trace "${work}/twin.vcd" </dev/null >"${work}/twin.out" 2>&1
    status=0
    # shellcheck disable=SC2086
    guarded --record "${work}/traced.record" ${board} -- "${E2E_TOLVIK}" --trace \
      "${work}/real.vcd" </dev/null >"${work}/traced.out" 2>"${work}/traced.err" || status=$?
    expect_eq "exit status" "${status}" 0
    expect_same_file "stdout against tolvik-sim" "${work}/traced.out" "${work}/twin.out"
    expect_eq "stderr" "$(cat "${work}/traced.err")" ""
    expect_same_file "trace against tolvik-sim's" "${work}/real.vcd" "${work}/twin.vcd"
  done

  case_name="--trace-time real"
  status=0
  guarded --record "${work}/traced.record" -- "${E2E_TOLVIK}" --trace "${work}/real.vcd" \
    --trace-time real </dev/null >"${work}/traced.out" 2>"${work}/traced.err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_contains "header" "${work}/real.vcd" '$timescale 1 ns $end'
  status=0
  "${E2E_TOLVIK_TIMING}" "${work}/real.vcd" >"${work}/timing.out" 2>&1 || status=$?
  expect_eq "tolvik-timing's exit status" "${status}" 0
  expect_contains "tolvik-timing" "${work}/timing.out" "every phase holds its minimum"

  case_name="--trace-time without --trace"
  status=0
  guarded --record "${work}/untraced.record" -- "${E2E_TOLVIK}" --trace-time real </dev/null \
    >"${work}/untraced.out" 2>"${work}/untraced.err" || status=$?
  expect_eq "exit status" "${status}" 2
  expect_eq "stderr" "$(head -n 1 "${work}/untraced.err")" "tolvik: --trace-time needs --trace"
  expect_no_port_call "${work}/untraced.record"
}

fault_cases() {
  # guard options | what the one line on stderr says about /dev/ttyS0
  local faults=(
    "--busy COM1|in gebruik door een ander proces"
    "--missing COM1|het apparaat bestaat niet"
    "--denied COM1|geen toegang"
    "--not-tty COM1|het is geen seriële poort"
    "--devices COM2|het apparaat bestaat niet"
  )
  local entry options
  for entry in "${faults[@]}"; do
    case_name=${entry%%|*}
    read -r -a options <<<"${case_name}"
    run_tolvik fault "${options[@]}"
    local record=${work}/fault.record
    # The run goes through as on a bus with nothing on it, but it is a failure.
    expect_eq "exit status" "${status}" 1
    expect_eq "lines on stderr" "$(wc -l <"${work}/fault.err")" 1
    expect_contains "stderr" "${work}/fault.err" "COM1 (/dev/ttyS0) kan niet geopend worden: ${entry#*|}"
    expect_same_file "stdout against a run with no port" "${work}/fault.out" "${work}/no-port.out"
    expect_contains "stdout" "${work}/fault.out" "IC antwoordt niet."
    expect_eq "line calls" "$(line_calls "${record}")" 0
    check_record_basics "${record}"
  done
}

vanish_cases() {
  "${E2E_TOLVIK_SIM}" --log </dev/null >"${work}/twin.out" 2>"${work}/twin.err"
  local full
  full=$(sed -n 's/^tolvik-sim: \([0-9]*\) platform calls.*/\1/p' "${work}/twin.err")
  # isatty, flock and TIOCEXCL are calls 1 to 3 on the port; the line calls follow.
  # EIO there means what it means for a /dev/ttyS node with no UART behind it.
  local -A opening=([1]="geen poort achter dit apparaat" [2]="geen poort achter dit apparaat"
    [3]="geen poort achter dit apparaat")
  local n
  for n in 1 2 3 4 50 $((full / 2)) $((full + 2)); do
    case_name="vanish after ${n} of $((full + 3))"
    run_tolvik vanish --vanish-after "${n}"
    local record=${work}/vanish.record
    expect_eq "exit status" "${status}" 1
    check_record_basics "${record}"
    if [[ -n ${opening[${n}]:-} ]]; then
      expect_contains "stderr" "${work}/vanish.err" "kan niet geopend worden: ${opening[${n}]}"
      expect_contains "stderr" "${work}/vanish.err" "Input/output error"
      expect_same_file "stdout against a run with no port" "${work}/vanish.out" "${work}/no-port.out"
      continue
    fi
    # Said once, though every later call failed too.
    expect_eq "stderr" "$(cat "${work}/vanish.err")" \
      "tolvik: COM1 (/dev/ttyS0) werkt niet meer: Input/output error"
    # The run went all the way: every line call was still made, and the board saw exactly
    # those before the port went away.
    expect_eq "line calls made" "$(line_calls "${record}")" "${full}"
    expect_eq "line calls that reached the board" "$(monitor_calls "${record}")" $((n - 4))
    expect_eq "calls failed with EIO" "$(record_count "${record}" vanished)" $((full - n + 4))
    local rows
    rows=$(grep -c '^ *[0-9][0-9]* *[0-9][0-9]*'$'\r''$' "${work}/vanish.out" || true)
    expect_eq "sample rows" "${rows}" "$(grep -c '^ *[0-9][0-9]* *[0-9][0-9]*'$'\r''$' "${work}/no-port.out")"
  done
}

contention_cases() {
  case_name="second tolvik while the first waits"
  "${E2E_TOLVIK_SIM}" </dev/null >"${work}/twin.out"
  mkfifo "${work}/enter"
  exec 3<>"${work}/enter"  # a writer that stays, so the first run waits at its first Enter
  "${guard[@]}" --record "${work}/first.record" -- "${E2E_TOLVIK}" <"${work}/enter" 3>&- \
    >"${work}/first.out" 2>"${work}/first.err" &
  local first=$!
  cleanup_hooks+=("kill ${first} 2>/dev/null")
  holds_port() {
    kill -0 "${first}" 2>/dev/null || { fail "the first tolvik ended early"; return 0; }
    grep -qx 'held /dev/ttyS0' "${work}/first.record" 2>/dev/null
  }
  wait_until 60 "the first tolvik to take COM1" holds_port || true

  run_tolvik second
  expect_eq "second: exit status" "${status}" 1
  expect_eq "second: lines on stderr" "$(wc -l <"${work}/second.err")" 1
  expect_contains "second: stderr" "${work}/second.err" \
    "COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces"
  expect_same_file "second: stdout" "${work}/second.out" "${work}/no-port.out"
  expect_contains "second: record" "${work}/second.record" \
    "event lock /dev/ttyS0: held by another process"

  exec 3>&-  # end of input: the first runs through
  local first_status=0
  wait "${first}" || first_status=$?
  expect_eq "first: exit status" "${first_status}" 0
  expect_same_file "first: stdout" "${work}/first.out" "${work}/twin.out"
  expect_eq "first: stderr" "$(cat "${work}/first.err")" ""

  case_name="a third tolvik after the first ended"
  run_tolvik third
  expect_eq "third: stderr" "$(cat "${work}/third.err")" ""
  expect_same_file "third: stdout" "${work}/third.out" "${work}/twin.out"
}

port_cases() {
  "${E2E_TOLVIK_SIM}" --log </dev/null >"${work}/twin.out" 2>"${work}/twin.err"
  local twin_total
  twin_total=$(sed -n 's/^tolvik-sim: \([0-9]*\) platform calls.*/\1/p' "${work}/twin.err")
  local usb1="/dev/ttyUSB1 (/dev/ttyUSB1) kan niet geopend worden"
  local usb0="/dev/ttyUSB0 (/dev/ttyUSB0) kan niet geopend worden"
  local bad="expected COMn (n from 1) or a path under /dev/, got"
  # guard options | TOLVIK_PORT (- for unset) | tolvik's arguments | exit status |
  # standard output: like the twin, like no port, or empty | the device the board is reached on |
  # standard error, whole
  local entries=(
    "--devices /dev/ttyUSB0|-|--port /dev/ttyUSB0|0|twin|/dev/ttyUSB0|"
    "--devices /dev/ttyUSB0|-|--port=/dev/ttyUSB0|0|twin|/dev/ttyUSB0|"
    "--devices /dev/ttyUSB0|/dev/ttyUSB0||0|twin|/dev/ttyUSB0|"
    "--devices /dev/ttyUSB0|/dev/ttyUSB1|--port /dev/ttyUSB0|0|twin|/dev/ttyUSB0|"
    "--devices /dev/ttyACM0,COM1|/dev/ttyACM0||0|twin|/dev/ttyACM0|"
    "--devices COM3|-|--port com3|0|twin|/dev/ttyS2|"
    "--devices COM1|||0|twin|/dev/ttyS0|"
    "--devices COM1,/dev/ttyUSB0|-||0|twin|/dev/ttyS0|"
    "--devices /dev/ttyUSB0|-|--port /dev/ttyUSB1|1|no-port|-|tolvik: ${usb1}: het apparaat bestaat niet (No such file or directory)"
    "--devices COM1|/dev/ttyUSB0||1|no-port|-|tolvik: ${usb0}: het apparaat bestaat niet (No such file or directory)"
    "--devices /dev/ttyUSB0 --busy /dev/ttyUSB0|-|--port /dev/ttyUSB0|1|no-port|-|tolvik: ${usb0}: in gebruik door een ander proces (Resource temporarily unavailable)"
    "--devices /dev/ttyUSB0 --denied /dev/ttyUSB0|-|--port /dev/ttyUSB0|1|no-port|-|tolvik: ${usb0}: geen toegang; voeg de gebruiker toe aan de groep dialout (Permission denied)"
    "--devices /dev/ttyUSB0 --vanish-after 500|-|--port /dev/ttyUSB0|1|-|/dev/ttyUSB0|tolvik: /dev/ttyUSB0 (/dev/ttyUSB0) werkt niet meer: Input/output error"
    "--devices /dev/ttyUSB0|-|--port ttyUSB0|2|empty|-|tolvik: --port: ${bad} 'ttyUSB0'"
    "--devices /dev/ttyUSB0|-|--port COM0|2|empty|-|tolvik: --port: ${bad} 'COM0'"
    "--devices /dev/ttyUSB0|-|--port /dev/ttyUSB0 --port COM1|2|empty|-|tolvik: --port given twice"
    "--devices /dev/ttyUSB0|ttyUSB0||2|empty|-|tolvik: TOLVIK_PORT: ${bad} 'ttyUSB0'"
  )
  local entry options variable args expected_status expected_out device expected_err words env_words
  for entry in "${entries[@]}"; do
    IFS='|' read -r options variable args expected_status expected_out device expected_err <<<"${entry}"
    case_name="${options}; TOLVIK_PORT ${variable}; tolvik ${args}"
    read -r -a options <<<"${options}"
    read -r -a words <<<"${args}"
    if [[ ${variable} == - ]]; then env_words=(-u TOLVIK_PORT); else env_words=("TOLVIK_PORT=${variable}"); fi
    local record=${work}/port.record
    rm -f "${record}"
    status=0
    env "${env_words[@]}" "${guard[@]}" --record "${record}" "${options[@]}" -- \
      "${E2E_TOLVIK}" "${words[@]}" </dev/null >"${work}/port.out" 2>"${work}/port.err" || status=$?
    expect_eq "exit status" "${status}" "${expected_status}"
    if [[ ${expected_status} == 2 ]]; then
      expect_eq "stderr" "$(cat "${work}/port.err")" "${expected_err}"$'\n'"Try 'tolvik --help'."
    else
      expect_eq "stderr" "$(cat "${work}/port.err")" "${expected_err}"
    fi
    case ${expected_out} in
      twin) expect_same_file "stdout against tolvik-sim" "${work}/port.out" "${work}/twin.out" ;;
      no-port) expect_same_file "stdout against a run with no port" "${work}/port.out" \
        "${work}/no-port.out" ;;
      empty) expect_eq "stdout" "$(cat "${work}/port.out")" "" ;;
    esac
    if [[ ${expected_status} == 2 ]]; then
      expect_no_port_call "${record}"
      continue
    fi
    check_record_basics "${record}"
    if [[ ${device} == - ]]; then
      expect_eq "line calls" "$(line_calls "${record}")" 0
      continue
    fi
    # The board was reached on that device and no other, and let go at the end.
    expect_eq "devices opened" "$(sed -n 's/^event open \([^ ]*\) .*: fd [0-9]*$/\1/p' "${record}")" \
      "${device}"
    expect_contains "record" "${record}" "event lock ${device}: taken"
    expect_contains "record" "${record}" "event close ${device}"
    expect_eq "line calls against tolvik-sim's platform calls" "$(line_calls "${record}")" \
      "${twin_total}"
    if [[ ${expected_out} == twin ]]; then
      expect_eq "bus record against tolvik-sim --log" "$(record_transactions "${record}")" \
        "$(twin_transactions "${work}/twin.err")"
      expect_eq "protocol violations" "$(grep -c '^violation' "${record}" || true)" 0
    fi
  done
}

# On a converter whose status comes late, the real program waits for it on the wall clock as its
# twin does on the board's time: the same transcript and the same transactions. (How many reads
# the measuring of the delay takes is the clock's, so the calls are not held call for call.)
converter_cases() {
  local converter
  for converter in ch341; do
    case_name="--converter ${converter}"
    "${E2E_TOLVIK_SIM}" --log --converter "${converter}" </dev/null >"${work}/twin.out" \
      2>"${work}/twin.err"
    run_tolvik real --converter "${converter}"
    local record=${work}/real.record
    expect_eq "exit status" "${status}" 0
    expect_same_file "stdout against tolvik-sim" "${work}/real.out" "${work}/twin.out"
    expect_eq "bus record against tolvik-sim --log" "$(record_transactions "${record}")" \
      "$(twin_transactions "${work}/twin.err")"
    check_record_basics "${record}"
  done
}

case ${group} in
  arguments) argument_cases "${E2E_TOLVIK}" tolvik ;;
  converters) converter_cases ;;
  transcript)
    transcript_cases
    timing_cases
    trace_cases
    ;;
  faults) fault_cases ;;
  vanish) vanish_cases ;;
  contention) contention_cases ;;
  ports) port_cases ;;
  *) echo "unknown group ${group}" >&2; exit 2 ;;
esac
finish
