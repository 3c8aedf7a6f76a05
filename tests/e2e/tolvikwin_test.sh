#!/usr/bin/env bash
# The real tolvikwin, through the guard, on an X server of its own, driven like a person would
# with the keyboard, under a window manager that closes the form as it would for a person. What
# a box says is read the way a screen reader reads it, over an accessibility bus of the test's
# own; the record shows that the port the box names is the device the program holds.

source "$(dirname "$0")/common.sh"

readonly form='^Testen I2C Class$'
readonly ready='^KLAAR VOOR I2C communicatie:$'
readonly no_port='^foutmelding$'

# A sanitized build checks for leaks at the exit, where the system's libraries leave some.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:${LSAN_OPTIONS}}"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR=${work}/runtime
mkdir -m 700 "${XDG_RUNTIME_DIR}"

argument_cases "${E2E_TOLVIKWIN}" tolvikwin

# A session bus of the test's own carries the accessibility bus. What the bus starts inherits
# its environment, so the accessibility bus lives in this test's runtime folder and parallel
# runs never share one.
dbus-daemon --session --nofork --nopidfile --print-address=6 \
  6>"${work}/session-bus" 2>"${work}/session-bus.log" &
cleanup_hooks+=("kill $! 2>/dev/null")
case_name="session bus"
bus_ready() { grep -q '^unix:' "${work}/session-bus"; }
wait_until 30 "the session bus" bus_ready || { cat "${work}/session-bus.log" >&2; finish; }
DBUS_SESSION_BUS_ADDRESS=$(head -1 "${work}/session-bus")
export DBUS_SESSION_BUS_ADDRESS

# A window manager of the test's own, with nothing from anyone's home: Alt+F4 closes a window.
cat >"${work}/openbox.xml" <<'XML'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
XML
mkdir "${work}/home"

alive() {  # pid; a child that has ended stays a zombie until it is waited for
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n ${state} && ${state} != Z ]]
}
display_ready() { grep -qx '[0-9][0-9]*' "${work}/display"; }
answers() { xdpyinfo >/dev/null 2>&1; }
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
up_or_gone() {  # pid check: the check holds, or the process has ended
  "$2" || ! alive "$1"
}

# One attempt at an X server with a window manager on it; 1 with the reason in ${desktop_error}.
# The desktop is the test's stage, not what it tests: an X server or window manager that dies
# while starting is started again, and said, but the program's checks are never retried.
start_desktop() {
  desktop_error=
  rm -f "${work}/display"
  # A display number the server picks itself, so parallel runs never meet; no reset when the
  # last client leaves, so a probe that disconnects never races a client that connects.
  Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 800x600x24 \
    5>"${work}/display" 2>"${work}/xvfb.log" &
  xvfb=$!
  cleanup_hooks+=("kill ${xvfb} 2>/dev/null")
  if ! wait_quietly 60 up_or_gone "${xvfb}" display_ready || ! alive "${xvfb}"; then
    desktop_error="Xvfb did not give a display: $(tail -c 1500 "${work}/xvfb.log")"
    return 1
  fi
  DISPLAY=":$(tr -d '\n' <"${work}/display")"
  export DISPLAY
  if ! wait_quietly 60 up_or_gone "${xvfb}" answers || ! alive "${xvfb}"; then
    desktop_error="Xvfb on ${DISPLAY} does not answer: $(tail -c 1500 "${work}/xvfb.log")"
    return 1
  fi
  HOME=${work}/home XDG_CONFIG_HOME=${work}/home XDG_CACHE_HOME=${work}/home \
    XDG_DATA_HOME=${work}/home openbox --sm-disable --config-file "${work}/openbox.xml" \
    >"${work}/openbox.log" 2>&1 &
  wm=$!
  cleanup_hooks=("kill ${wm} 2>/dev/null" "${cleanup_hooks[@]}")
  if ! wait_quietly 60 up_or_gone "${wm}" managed || ! alive "${wm}"; then
    desktop_error="openbox did not manage ${DISPLAY} (Xvfb $(alive "${xvfb}" && echo running ||
      echo ended)): $(tail -c 1500 "${work}/openbox.log") / Xvfb: $(tail -c 1500 "${work}/xvfb.log")"
    kill "${wm}" 2>/dev/null || true
    return 1
  fi
}

case_name="desktop"
for attempt in 1 2 3; do
  start_desktop && break
  echo "note: desktop attempt ${attempt}: ${desktop_error}" >&2
  kill "${xvfb}" 2>/dev/null || true
  wait "${xvfb}" 2>/dev/null || true
  if ((attempt == 3)); then
    fail "${desktop_error}"
    finish
  fi
done

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true; }
shown() { [[ -n $(visible "$1") ]]; }
gone() { [[ -z $(visible "$1") ]]; }
focused_on() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
in_record() { grep -qxF -- "$1" "${record}" 2>/dev/null; }
transactions() { grep -c '^transaction' "${record}" 2>/dev/null || true; }
has_transactions() { [[ $(transactions) == "$1" ]]; }

exited() { ! alive "$1"; }

# The system's Python, which has the accessibility bindings, whatever python3 comes first.
box_text=("/usr/bin/python3" "$(dirname "$0")/box_text.py" "$(basename "${E2E_TOLVIKWIN}")")
box_says() {  # caption text
  [[ $(timeout 20 "${box_text[@]}" "$1" 2>/dev/null) == "$2" ]]
}
expect_box_says() {  # caption-pattern text
  local caption=${1#^}
  caption=${caption%\$}
  wait_quietly 30 box_says "${caption}" "$2" ||
    fail "the box '${caption}' says '$(timeout 20 "${box_text[@]}" "${caption}" 2>&1 |
      head -c 500)', expected '$2'"
}

# Keys go where the focus is, so the window is activated first, as a person would click it.
press() {  # window-name key
  local window
  window=$(visible "$1")
  if [[ -z ${window} ]]; then
    fail "no window $1 for the key $2 (tolvikwin $(alive "${program}" && echo runs ||
      echo "has ended"))"
    return 1
  fi
  xdotool windowactivate "${window}" 2>/dev/null || true
  wait_until 30 "focus on $1" focused_on "${window}" && xdotool key "$2"
}

# Counted apart from the board's monitor, so that a call it missed shows: opening the port
# takes two line calls, and every write to the expander 120 (START 4, each of the two bytes with
# its acknowledgement 55, STOP 6).
readonly calls_after_open=2 calls_per_write=$((4 + 2 * 55 + 6))

# name | guard options | the device the box must name | caption of the box | its text |
# tolvikwin's arguments | TOLVIK_PORT (- for unset) | a line standard error must hold
readonly usb1_missing="tolvikwin: /dev/ttyUSB1 (/dev/ttyUSB1) kan niet geopend worden: het apparaat bestaat niet (No such file or directory)"
cases=(
  "COM1 free|--devices COM1|/dev/ttyS0|${ready}|COM1||-|"
  "COM1 busy, COM2 on the board|--devices COM1,COM2 --busy COM1|/dev/ttyS1|${ready}|COM2||-|"
  "no port at all, standard error's reader gone|--devices=|-|${no_port}|Geen vrije compoort gevonden..||-|"
  # The board also on COM1, where a search that ignored the names would find it first.
  "--port /dev/ttyUSB1 --port /dev/ttyUSB0|--devices COM1,/dev/ttyUSB0|/dev/ttyUSB0|${ready}|/dev/ttyUSB0|--port /dev/ttyUSB1 --port /dev/ttyUSB0|-|${usb1_missing}"
  "TOLVIK_PORT=/dev/ttyUSB0|--devices COM1,/dev/ttyUSB0|/dev/ttyUSB0|${ready}|/dev/ttyUSB0||/dev/ttyUSB0|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case_name options device caption text args variable said <<<"${entry}"
  read -r -a options <<<"${options}"
  read -r -a args <<<"${args}"
  if [[ ${variable} == - ]]; then env_words=(-u TOLVIK_PORT); else env_words=("TOLVIK_PORT=${variable}"); fi
  record=${work}/record
  rm -f "${record}"
  : >"${work}/win.err"
  if [[ ${device} == - ]]; then
    # Each press writes why no port opened; a reader of standard error that has long gone by
    # then must cost the program those lines only.
    env "${env_words[@]}" "${guard[@]}" --record "${record}" "${options[@]}" -- \
      "${E2E_TOLVIKWIN}" "${args[@]}" >"${work}/win.out" 2> >(:) &
  else
    env "${env_words[@]}" "${guard[@]}" --record "${record}" "${options[@]}" -- \
      "${E2E_TOLVIKWIN}" "${args[@]}" >"${work}/win.out" 2>"${work}/win.err" &
  fi
  program=$!
  cleanup_hooks+=("kill ${program} 2>/dev/null")

  wait_until 60 "the form" shown "${form}" || { kill "${program}"; continue; }
  for pattern in 0xFF 0x00; do
    # The first press opens a port and shows the box; the second shows one only when the
    # first found no port. Either way the write comes after the box is closed.
    press "${form}" alt+t
    if [[ ${pattern} == 0xFF || ${device} == - ]]; then
      wait_until 60 "the box ${caption}" shown "${caption}" || break
      expect_box_says "${caption}" "${text}"
      expect_eq "transactions while the box is open" "$(transactions)" 0
      press "${caption}" Return
      wait_until 30 "the box to close" gone "${caption}" || break
    fi
    if [[ ${device} == - ]]; then
      # The write still happens, against no port: nothing reaches any bus.
      continue
    fi
    n=$([[ ${pattern} == 0xFF ]] && echo 1 || echo 2)
    wait_until 30 "write number ${n}" has_transactions "${n}" || break
    expect_eq "write number ${n}" "$(grep '^transaction' "${record}" | tail -1)" \
      "transaction S 0x20 W A | ${pattern#0x} A | P"
    wait_until 10 "the expander at ${pattern}" in_record \
      "expander latch $(printf '0x%X' "${pattern}") pins $(printf '0x%X' "${pattern}")" || true
  done
  for window in "${ready}" "${no_port}"; do
    gone "${window}" || fail "a box '${window}' is still open"
  done

  # What the program holds while it runs is the port the box named.
  held=$(sed -n 's/^held //p' "${record}")
  if [[ ${device} == - ]]; then
    expect_eq "devices held" "${held}" ""
  else
    expect_eq "device held (the port in the box)" "${held}" "${device}"
  fi

  # Closed the way a person closes it; the program lets go of its port and ends by itself.
  press "${form}" alt+F4
  if wait_until 30 "tolvikwin to end" exited "${program}"; then
    status=0
    wait "${program}" || status=$?
    expect_eq "exit status" "${status}" 0
    ((status == 0)) || fail "standard error: $(head -c 2000 "${work}/win.err")"
  else
    kill "${program}"
  fi
  expect_eq "devices held after the close" "$(sed -n 's/^held //p' "${record}")" ""

  expect_eq "unexpected calls" "$(record_count "${record}" unexpected)" 0
  expect_eq "termios and speed calls" "$(record_count "${record}" "call termios")" 0
  if [[ ${device} == - ]]; then
    expect_eq "line calls" "$(line_calls "${record}")" 0
    # Searched COM1 to COM4 on each press.
    expect_eq "opens" "$(record_count "${record}" "call open")" 8
    continue
  fi
  expect_contains "record" "${record}" "event close ${device}"
  expect_eq "line calls" "$(line_calls "${record}")" $((calls_after_open + 2 * calls_per_write))
  if [[ -n ${said} ]]; then
    expect_contains "standard error" "${work}/win.err" "${said}"
  fi
  if [[ ${device} == /dev/ttyS1 ]]; then
    expect_contains "record" "${record}" "event lock /dev/ttyS0: held by another process"
    expect_contains "record" "${record}" "event close /dev/ttyS0"
    # The box only says which port it found; standard error says why COM1 was not it.
    expect_contains "standard error" "${work}/win.err" \
      "tolvikwin: COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces"
  fi
  for pair in TIOCSBRK:break_on TIOCCBRK:break_off TIOCMBIS:dtr_on TIOCMBIC:dtr_off \
    TIOCMGET:modem_status; do
    expect_eq "${pair} calls" "$(record_count "${record}" "call ioctl ${pair%:*}")" \
      "$(record_count "${record}" "monitor ${pair#*:}")"
  done
  expect_eq "protocol violations" "$(grep -c '^violation' "${record}" || true)" 0
done

finish
