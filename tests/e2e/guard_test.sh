#!/usr/bin/env bash
# The guard itself: inside it every serial device name leads to /dev/null, outside nothing
# changes, the console program finds no port there even without the library, and the guard
# refuses to run what it cannot protect.
source "$(dirname "$0")/common.sh"

# Names only; stat never opens a device.
list_nodes() {
  local n
  shopt -s nullglob
  for n in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/console; do echo "${n}"; done
}

case_name=covered
outside=$(list_nodes)
before=$(for n in ${outside}; do stat -c '%n %t:%T' "${n}"; done)
inside=$(guarded --no-preload -- bash -c "$(declare -f list_nodes)"'
  for n in $(list_nodes); do stat -L -c "%n %F %t:%T" "$n"; done')
expect_eq "serial device names inside" "$(awk '{print $1}' <<<"${inside}")" "${outside}"
while read -r name rest; do
  [[ -z ${name} ]] && continue
  expect_eq "${name} inside" "${rest}" "character special file 1:3"
done <<<"${inside}"
expect_eq "devices outside after the guard" \
  "$(for n in ${outside}; do stat -c '%n %t:%T' "${n}"; done)" "${before}"

# Without the library, or with one that does not load, the real port code opens /dev/null:
# no terminal, so the program runs on as it does with no port at all.
if [[ -e /dev/ttyS0 ]]; then reason="het is geen seriële poort"; else reason="het apparaat bestaat niet"; fi
"${E2E_TOLVIK_SIM}" --absent expander --absent converter </dev/null >"${work}/no-port.out"
: >"${work}/broken.so"
for case_name in no-preload broken-library; do
  if [[ ${case_name} == no-preload ]]; then how=(--no-preload); else how=(--lib "${work}/broken.so"); fi
  status=0
  "${E2E_GUARD}" "${how[@]}" --lock-dir "${work}/locks" -- "${E2E_TOLVIK}" </dev/null \
    >"${work}/${case_name}.out" 2>"${work}/${case_name}.err" || status=$?
  expect_eq "exit status" "${status}" 0
  grep -v 'cannot be preloaded' "${work}/${case_name}.err" >"${work}/${case_name}.port" || true
  expect_eq "port lines on stderr" "$(wc -l <"${work}/${case_name}.port")" 1
  expect_contains "stderr" "${work}/${case_name}.port" "COM1 (/dev/ttyS0) kan niet geopend worden: ${reason}"
  expect_same_file "stdout" "${work}/${case_name}.out" "${work}/no-port.out"
done

# What the guard cannot protect it does not run.
refusals=(
  "missing library|--lib ${work}/none.so --"
  "unknown option|--bogus x --"
  "no separator|--devices COM1"
  "bad count|--vanish-after 0 --"
  "bad device|--busy tty0 --"
)
for entry in "${refusals[@]}"; do
  case_name=${entry%%|*}
  read -r -a options <<<"${entry#*|}"
  rm -f "${work}/ran"
  status=0
  "${E2E_GUARD}" --lock-dir "${work}/locks" "${options[@]}" touch "${work}/ran" \
    2>"${work}/refusal.err" || status=$?
  expect_eq "exit status" "${status}" 125
  [[ ! -e ${work}/ran ]] || fail "the command ran"
  expect_contains "stderr" "${work}/refusal.err" "with-sim-port:"
done

finish
