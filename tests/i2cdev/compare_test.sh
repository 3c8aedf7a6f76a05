#!/usr/bin/env bash
# tolvik-i2c against the real Linux I2C tools, command line for command line, on one board: the
# real tool on the bus tolvik-i2cd-sim serves, tolvik-i2c-sim with the bus word a port, and
# tolvik-i2c as the served bus's client. The three say the same on standard output and standard
# error and end with the same exit code; on the port the tool makes the server's line calls.
#   compare_test.sh manual   every example line of the tools' manual pages
#   compare_test.sh lines    every mode of get, set and dump, detect's ways, transfer's
#                            suffixes, and the errors, from cases.txt
# CMake hands over the programs: I2CD_SIM, I2C_SIM, I2C_TOOL.
set -euo pipefail

group=${1:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${I2CD_SIM:?}" "${I2C_SIM:?}" "${I2C_TOOL:?}"
unset TOLVIK_PORT TOLVIK_I2CD_DIR

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-compare.XXXXXX")
trap 'rm -rf "${work}"' EXIT
source "${here}/../support/checks.sh"

# The chips the manual pages and the cases point at: a sensor, two memories (the first with
# contents of its own, kept in a file each run starts from afresh) and an expander.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) % 256 for i in range(256)))' \
  >"${work}/seed.bin"
board() {
  cp "${work}/seed.bin" "${work}/chip.bin"
  echo --device lm75@0x48 --device "24c02@0x50=${work}/chip.bin" --device 24c02@0x53 \
    --device expander@0x20
}

# What is said alike: the usage after its first line, the version, and the file the question
# names differ by program and by bus and are set aside; the rest must be the same.
said() {  # file [bus]
  sed -e '/^Usage: /,$c USAGE' \
    -e 's/^i2c\([a-z]*\) version .*/VERSION/' -e 's/^tolvik-i2c \([a-z]*\) version .*/VERSION/' \
    -e "s|/dev/i2c/${2:-x}\\b|FILE|g" -e 's|/dev/ttyS0\b|FILE|g' "$1"
}
# The log's transactions, and its summary's count of line calls by kind.
transactions() { grep '^S ' "$1" || true; }
calls() { sed -n 's/^tolvik-i2c[a-z-]*: \([0-9]* platform calls ([^)]*)\).*/\1/p' "$1"; }

# One command line of the Linux I2C tools, its bus word a number: run by the real tool, by the
# twin with COM1 in its place, and by tolvik-i2c on the served bus.
compare() {  # "answer" "i2cget -y 9 0x48 0x00 w"
  local answer=$1 line=$2
  local words=() real_words=() port_words=() served_words=()
  read -r -a words <<<"${line}"
  local tool=${words[0]} command=${words[0]#i2c} bus="" i
  # The bus word is the first word after the options (and after dump's -r value, set's -m).
  local skip=0
  for ((i = 1; i < ${#words[@]}; i++)); do
    if ((skip)); then skip=0; continue; fi
    case ${words[i]} in
      -r) [[ ${command} != dump ]] || skip=1 ;;
      -m) [[ ${command} != set ]] || skip=1 ;;
      -*) ;;
      *) bus=${i}; break ;;
    esac
  done
  real_words=("${words[@]:1}")
  port_words=("${words[@]:1}")
  served_words=("${words[@]:1}")
  local number=0
  if [[ -n ${bus} ]] && [[ ${words[bus]} =~ ^[0-9]+$ ]]; then
    number=${words[bus]}
    port_words[bus - 1]=COM1
  fi
  case_name="${line}"
  local b
  read -r -a b <<<"$(board)"
  rm -rf "${work}/sock"
  local real_status=0
  printf '%b' "${answer}" | "${I2CD_SIM}" --socket-dir "${work}/sock" --bus "${number}" --log \
    "${b[@]}" -- sh -c 'exec "$0" "$@" 2>"'"${work}"'/real.err"' "${tool}" "${real_words[@]}" \
    >"${work}/real.out" 2>"${work}/server.err" || real_status=$?
  read -r -a b <<<"$(board)"
  local port_status=0
  printf '%b' "${answer}" | "${I2C_SIM}" --log "${b[@]}" "${command}" "${port_words[@]}" \
    >"${work}/port.out" 2>"${work}/port.all" || port_status=$?
  # The log goes to standard error too: a transaction after a question starts on its line.
  sed -i 's/\(\] \)\(S 0x[0-9A-F][0-9A-F] \)/\1\n\2/' "${work}/port.all"
  grep -v -e '^S ' -e '^tolvik-i2c-sim: ' "${work}/port.all" | sed -z 's/\] \n/] /g' \
    >"${work}/port.err" || true
  read -r -a b <<<"$(board)"
  rm -rf "${work}/sock"
  local served_status=0
  printf '%b' "${answer}" | "${I2CD_SIM}" --socket-dir "${work}/sock" --bus "${number}" \
    "${b[@]}" -- sh -c 'exec env -u LD_PRELOAD "$0" "$@" 2>"'"${work}"'/served.err"' \
    "${I2C_TOOL}" "${command}" \
    "${served_words[@]}" >"${work}/served.out" 2>/dev/null || served_status=$?

  # detect -F names the file on standard output.
  sed -i -e "s|/dev/i2c/${number}:|FILE:|" -e 's|/dev/ttyS0:|FILE:|' "${work}/real.out" \
    "${work}/port.out" "${work}/served.out"
  expect_eq "exit status on the port" "${port_status}" "${real_status}"
  expect_eq "exit status on the served bus" "${served_status}" "${real_status}"
  expect_same_file "standard output on the port" "${work}/port.out" "${work}/real.out"
  expect_same_file "standard output on the served bus" "${work}/served.out" "${work}/real.out"
  expect_eq "standard error on the port" "$(said "${work}/port.err")" \
    "$(said "${work}/real.err" "${number}")"
  expect_eq "standard error on the served bus" "$(said "${work}/served.err" "${number}")" \
    "$(said "${work}/real.err" "${number}")"
  # The server tests the adapter as it starts; the tool before its first transaction: the line
  # calls are the same where the tool made one.
  expect_eq "transactions on the port" "$(transactions "${work}/port.all")" \
    "$(transactions "${work}/server.err")"
  if [[ -n $(transactions "${work}/port.all") ]]; then
    expect_eq "line calls on the port" "$(calls "${work}/port.all")" \
      "$(calls "${work}/server.err")"
  fi
}

# The example lines of each manual page, as the page gives them, one command a line; a line
# that runs several (";") gives each.
manual_lines() {
  local page
  for page in i2cdetect i2cget i2cset i2cdump i2ctransfer; do
    MANWIDTH=200 man 8 "${page}" 2>/dev/null | col -b |
      sed -n '/^EXAMPLE/,/^[A-Z]/p' | sed -n 's/^[[:space:]]*# \(i2c.*\)$/\1/p' |
      tr ';' '\n' | sed -e 's/^ *//' -e 's/ *$//'
  done
}

manual_cases() {
  local line seen=0
  while IFS= read -r line; do
    seen=$((seen + 1))
    case ${line} in
      "i2cdetect -l")
        # The kernel's buses are the real tool's to list; the tool lists the buses it reaches:
        # the served one among them.
        case_name="${line}"
        rm -rf "${work}/sock"
        local b
        read -r -a b <<<"$(board)"
        "${I2CD_SIM}" --socket-dir "${work}/sock" --bus 4 "${b[@]}" -- \
          env -u LD_PRELOAD "${I2C_TOOL}" detect -l \
          >"${work}/list.out" 2>/dev/null || fail "detect -l exited $?"
        expect_contains "detect -l" "${work}/list.out" "$(printf 'i2c-4\ti2c       \ttolvik-i2cd')"
        ;;
      *"SMBus I801 adapter"*)
        # A bus by its name: no bus here has it. The quotes are the shell's.
        compare "" "i2cdetect -r SMBus_I801_adapter_at_efa0 0x10 0x17"
        ;;
      *) compare 'y\n' "${line}" ;;
    esac
  done < <(manual_lines)
  ((seen >= 15)) || fail "only ${seen} example lines in the manual pages"
}

line_cases() {
  local line answer
  while IFS= read -r line; do
    [[ -z ${line} || ${line} == \#* ]] && continue
    answer=""
    if [[ ${line} == *" <<< "* ]]; then
      answer=${line#* <<< }
      line=${line%% <<< *}
    fi
    compare "${answer}" "${line}"
  done <"${here}/cases.txt"
}

case ${group} in
  manual) manual_cases ;;
  lines) line_cases ;;
  *) echo "unknown group ${group}" >&2; exit 2 ;;
esac
finish
