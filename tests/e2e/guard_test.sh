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
  expect_eq "exit status" "${status}" 1
  grep -v 'cannot be preloaded' "${work}/${case_name}.err" >"${work}/${case_name}.port" || true
  expect_eq "port lines on stderr" "$(wc -l <"${work}/${case_name}.port")" 1
  expect_contains "stderr" "${work}/${case_name}.port" "COM1 (/dev/ttyS0) kan niet geopend worden: ${reason}"
  expect_same_file "stdout" "${work}/${case_name}.out" "${work}/no-port.out"
done

# What the guard cannot protect it does not run. The default lock directory is the one under
# TMPDIR, here one that others may write to.
mkdir -p "${work}/tmp" "${work}/a b" "${work}/theirs"
mkdir -m 777 "${work}/tmp/tolvik-simport-${UID}"
chmod 777 "${work}/tmp/tolvik-simport-${UID}"
: >"${work}/a b/libsimport.so"
: >"${work}/a:b.so"
refusals=(
  "missing library|--lib;${work}/none.so;--|no simulated port library"
  "unknown option|--bogus;x;--|unknown option '--bogus'"
  "no separator|--devices;COM1|expected options, then --"
  "bad count|--vanish-after;0;--|--vanish-after needs a count"
  "bad device|--busy;tty0;--|not a device: tty0"
  "library path with a space|--lib;${work}/a b/libsimport.so;--|cannot preload '${work}/a b/libsimport.so'"
  "library path with a colon|--lib;${work}/a:b.so;--|cannot preload '${work}/a:b.so'"
  "default lock directory others may write to|--lib;${E2E_SIMPORT};--|others may write to the lock directory ${work}/tmp/tolvik-simport-${UID}"
)
# Only root can hand a directory to somebody else.
if ((EUID == 0)) && chown 65534 "${work}/theirs"; then
  refusals+=("lock directory of another user|--lib;${E2E_SIMPORT};--lock-dir;${work}/theirs;--|the lock directory ${work}/theirs belongs to user 65534")
fi
for entry in "${refusals[@]}"; do
  IFS='|' read -r case_name options message <<<"${entry}"
  IFS=';' read -r -a options <<<"${options}"
  rm -f "${work}/ran"
  status=0
  env TMPDIR="${work}/tmp" TOLVIK_SIMPORT_LOCKS= "${E2E_GUARD}" "${options[@]}" touch "${work}/ran" \
    2>"${work}/refusal.err" || status=$?
  expect_eq "exit status" "${status}" 125
  [[ ! -e ${work}/ran ]] || fail "the command ran"
  expect_contains "stderr" "${work}/refusal.err" "with-sim-port: ${message}"
done
expect_eq "files in the lock directory of another user" "$(ls -A "${work}/theirs")" ""

# The guard's inner step, run by hand, refuses before it mounts anything. Each case runs in a
# namespace of its own, so that even a guard that failed to refuse would cover nothing outside.
# The script gets the guard and the file the command would make.
throwaway=(unshare --mount --propagation private)
((EUID == 0)) || throwaway+=(--map-root-user)
inner=(
  "no outer namespace named|exec env -u _TOLVIK_GUARD_OUTER_NS bash \"\$1\" --inside -- touch \"\$2\"|--inside is the guard's own step"
  "outer namespace is this one|export _TOLVIK_GUARD_OUTER_NS=\$(readlink /proc/self/ns/mnt); exec bash \"\$1\" --inside -- touch \"\$2\"|not in a private mount namespace"
  "outer namespace forged, parent in this one|_TOLVIK_GUARD_OUTER_NS='mnt:[1]' bash \"\$1\" --inside -- touch \"\$2\"; exit \$?|not in a private mount namespace"
)
for entry in "${inner[@]}"; do
  IFS='|' read -r case_name script message <<<"${entry}"
  rm -f "${work}/ran"
  status=0
  "${throwaway[@]}" -- bash -c "${script}" inner "${E2E_GUARD}" "${work}/ran" \
    2>"${work}/refusal.err" || status=$?
  expect_eq "exit status" "${status}" 125
  [[ ! -e ${work}/ran ]] || fail "the command ran"
  expect_contains "stderr" "${work}/refusal.err" "with-sim-port: ${message}"
done

finish
