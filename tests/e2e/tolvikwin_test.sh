#!/usr/bin/env bash
# The real tolvikwin, through the guard, on an X server of its own, driven like a person would
# with the keyboard. A message box's text is not readable from outside, so what the box says is
# shown by its caption and by the record: the device the program holds is the port it names.
source "$(dirname "$0")/common.sh"

readonly form='^Testen I2C Class$'
readonly ready='^KLAAR VOOR I2C communicatie:$'
readonly no_port='^foutmelding$'

# A display number the server picks itself, so parallel runs never meet.
Xvfb -displayfd 5 -nolisten tcp -screen 0 800x600x24 5>"${work}/display" 2>"${work}/xvfb.log" &
xvfb=$!
cleanup_hooks+=("kill ${xvfb}")
case_name="X server"
display_ready() { grep -qx '[0-9][0-9]*' "${work}/display"; }
wait_until 60 "Xvfb" display_ready || { cat "${work}/xvfb.log" >&2; finish; }
DISPLAY=":$(tr -d '\n' <"${work}/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${work}/runtime
mkdir -m 700 "${XDG_RUNTIME_DIR}"

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
shown() { [[ -n $(visible "$1") ]]; }
gone() { [[ -z $(visible "$1") ]]; }
focused_on() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
in_record() { grep -qxF -- "$1" "${record}" 2>/dev/null; }
transactions() { grep -c '^transaction' "${record}" 2>/dev/null || true; }
has_transactions() { [[ $(transactions) == "$1" ]]; }

# Focus first: there is no window manager to hand it out, and keys go where the focus is.
press() {  # window-name key
  local window
  window=$(visible "$1")
  xdotool windowfocus "${window}"
  wait_until 30 "focus on $1" focused_on "${window}" && xdotool key "$2"
}

# name | guard options | the device the box must name | caption of the box
cases=(
  "COM1 free|--devices COM1|/dev/ttyS0|${ready}"
  "COM1 busy, COM2 on the board|--devices COM1,COM2 --busy COM1|/dev/ttyS1|${ready}"
  "no port at all|--devices=|-|${no_port}"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case_name options device caption <<<"${entry}"
  read -r -a options <<<"${options}"
  record=${work}/record
  rm -f "${record}"
  "${guard[@]}" --record "${record}" "${options[@]}" -- "${E2E_TOLVIKWIN}" \
    >"${work}/win.out" 2>"${work}/win.err" &
  program=$!
  cleanup_hooks+=("kill ${program} 2>/dev/null")

  wait_until 60 "the form" shown "${form}" || { kill "${program}"; continue; }
  for pattern in 0xFF 0x00; do
    # The first press opens a port and shows the box; the second shows one only when the
    # first found no port. Either way the write comes after the box is closed.
    press "${form}" alt+t
    if [[ ${pattern} == 0xFF || ${device} == - ]]; then
      wait_until 60 "the box ${caption}" shown "${caption}" || break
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

  kill "${program}"
  wait "${program}" 2>/dev/null || true

  expect_eq "unexpected calls" "$(record_count "${record}" unexpected)" 0
  expect_eq "termios and speed calls" "$(record_count "${record}" "call termios")" 0
  held=$(sed -n 's/^held //p' "${record}")
  if [[ ${device} == - ]]; then
    expect_eq "devices held" "${held}" ""
    expect_eq "line calls" "$(line_calls "${record}")" 0
    # Searched COM1 to COM4 on each press.
    expect_eq "opens" "$(record_count "${record}" "call open")" 8
    continue
  fi
  expect_eq "device held (the port in the box)" "${held}" "${device}"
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
