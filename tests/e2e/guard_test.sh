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
# no terminal, so the program runs on as it does with no port at all. The guard refuses a
# library that does not load; one the program loads in its place is put there by the command.
if [[ -e /dev/ttyS0 ]]; then reason="het is geen seriële poort"; else reason="het apparaat bestaat niet"; fi
"${E2E_TOLVIK_SIM}" --absent expander --absent converter </dev/null >"${work}/no-port.out"
: >"${work}/broken.so"
for case_name in no-preload broken-library; do
  if [[ ${case_name} == no-preload ]]; then
    how=(--no-preload --)
  else
    how=(--lib "${E2E_SIMPORT}" -- env LD_PRELOAD="${work}/broken.so")
  fi
  status=0
  "${E2E_GUARD}" --lock-dir "${work}/locks" "${how[@]}" "${E2E_TOLVIK}" </dev/null \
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
: >"${work}/a-file"
# A file that carries the library's mark, and is no library at all.
echo 'tolvik-simport: the simulated port library' >"${work}/marked.so"
libc=$(realpath "$(ldd "${E2E_TOLVIK}" | awk '$1 ~ /^libc\.so/ { print $3 }')")
[[ -f ${libc} ]] || fail "no libc found for the case of another library"
refusals=(
  "missing library|--lib;${work}/none.so;--|no simulated port library"
  "unknown option|--bogus;x;--|unknown option '--bogus'"
  "no separator|--devices;COM1|expected options, then --"
  "bad count|--vanish-after;0;--|--vanish-after needs a count"
  "bad device|--busy;tty0;--|not a device: tty0"
  "library path with a space|--lib;${work}/a b/libsimport.so;--|cannot preload '${work}/a b/libsimport.so'"
  "library path with a colon|--lib;${work}/a:b.so;--|cannot preload '${work}/a:b.so'"
  "default lock directory others may write to|--lib;${E2E_SIMPORT};--|others may write to the lock directory ${work}/tmp/tolvik-simport-${UID}"
  "record without the library|--no-preload;--lock-dir;${work}/locks;--record;${work}/record;--|--record needs the library"
  # Board options and device lists are the library's to read, and to refuse.
  "board option's value|--absent;both;--|--absent: expected expander or converter, got 'both'"
  "board option with no value|--pin=3=0;--ain;--|--ain needs a value"
  "board option after its own|--absent;expander;converter;--|unexpected argument 'converter'; with-sim-port takes options only"
  "device of no serial port|--devices;COM1,/dev/null;--|not a serial device: /dev/null"
  "board word with a blank|--ain;0=1 2;--|cannot hand '0=1 2' to the library"
  "board options without the library|--no-preload;--lock-dir;${work}/locks;--absent;expander;--|with --no-preload nothing reads '--absent'"
  # What the guard would preload must be the library, and load.
  "library of another kind|--lib;${libc};--|not a simulated port library: ${libc}"
  "empty file as the library|--lib;${work}/broken.so;--|not a simulated port library: ${work}/broken.so"
  "library that does not load|--lib;${work}/marked.so;--|the simulated port library ${work}/marked.so does not load: "
  # No empty names, and a folder for the lock files that is there: none is made where one named.
  "no record file|--record;;--|--record needs a file name, got ''"
  "no record file after =|--record=;--|--record needs a file name, got ''"
  "no lock directory|--lock-dir=;--|--lock-dir needs a folder, got ''"
  "lock directory that does not exist|--lib;${E2E_SIMPORT};--lock-dir;${work}/no-locks;--|the lock directory ${work}/no-locks does not exist"
  "lock directory in a folder that does not exist|--lib;${E2E_SIMPORT};--lock-dir=${work}/none/locks;--|the lock directory ${work}/none/locks does not exist"
  "lock directory that is a file|--lib;${E2E_SIMPORT};--lock-dir;${work}/a-file;--|the lock directory ${work}/a-file is not a folder"
  "empty device name|--devices;COM1,,COM2;--|an empty device name in 'COM1,,COM2'"
  "empty device name at the end|--busy;COM2,;--|an empty device name in 'COM2,'"
  # A device of the board may have a fault, but no device two.
  "one device with two faults|--busy;COM2;--missing;COM2;--|one device with two faults: COM2 busy and COM2 missing"
  "one device by two names with two faults|--denied=COM2;--not-tty=/dev/ttyS1;--|one device with two faults: /dev/ttyS1 not-tty and COM2 denied"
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
  expect_eq "lines on stderr" "$(wc -l <"${work}/refusal.err")" 1
  expect_contains "stderr" "${work}/refusal.err" "with-sim-port: ${message}"
done
expect_eq "files in the lock directory of another user" "$(ls -A "${work}/theirs")" ""
[[ ! -e ${work}/record ]] || fail "a record was left without the library"
case_name="refused lock directories"
for folder in "${work}/no-locks" "${work}/none"; do
  [[ ! -e ${folder} ]] || fail "the refused lock directory's folder ${folder} was made"
done

# Only the default lock directory is made, one level under TMPDIR; one named in the
# environment must be there, as one named with --lock-dir.
mkdir "${work}/tmp-empty"
# name | environment | exit status | the refusal, after "with-sim-port: "
lock_cases=(
  "default made|TMPDIR=${work}/tmp-empty|0|"
  "default under a TMPDIR that does not exist|TMPDIR=${work}/no-tmp|125|cannot make the lock directory ${work}/no-tmp/tolvik-simport-${UID}: No such file or directory"
  "named in the environment, not there|TOLVIK_SIMPORT_LOCKS=${work}/env-locks|125|the lock directory ${work}/env-locks does not exist; make it, or name none"
)
for entry in "${lock_cases[@]}"; do
  IFS='|' read -r case_name setting expected_status message <<<"${entry}"
  rm -f "${work}/ran"
  status=0
  env TOLVIK_SIMPORT_LOCKS= "${setting}" "${E2E_GUARD}" --lib "${E2E_SIMPORT}" -- touch "${work}/ran" \
    2>"${work}/refusal.err" || status=$?
  expect_eq "exit status" "${status}" "${expected_status}"
  if [[ -n ${message} ]]; then
    [[ ! -e ${work}/ran ]] || fail "the command ran"
    expect_eq "stderr" "$(cat "${work}/refusal.err")" "with-sim-port: ${message}"
  else
    [[ -e ${work}/ran ]] || fail "the command did not run"
    expect_eq "stderr" "$(cat "${work}/refusal.err")" ""
  fi
done
case_name="lock directories"
expect_eq "the default made" "$(stat -c '%F %a' "${work}/tmp-empty/tolvik-simport-${UID}")" "directory 700"
for folder in "${work}/no-tmp" "${work}/env-locks"; do
  [[ ! -e ${folder} ]] || fail "${folder} was made"
done

# The library's own question is the guard's alone: asked in the command, it would end it unrun.
case_name="check setting in the caller's environment"
rm -f "${work}/ran"
status=0
TOLVIK_SIMPORT_CHECK_ONLY=1 guarded -- touch "${work}/ran" 2>"${work}/refusal.err" || status=$?
expect_eq "exit status" "${status}" 0
[[ -e ${work}/ran ]] || fail "the command did not run"

# Board options set by hand, past the guard, are refused by the library as it loads into the
# program that has them, before that program's main.
case_name="board options past the guard"
rm -f "${work}/ran"
status=0
guarded -- env TOLVIK_SIMPORT_BOARD=--bogus touch "${work}/ran" 2>"${work}/refusal.err" || status=$?
expect_eq "exit status" "${status}" 125
[[ ! -e ${work}/ran ]] || fail "the command ran"
expect_eq "lines on stderr" "$(wc -l <"${work}/refusal.err")" 1
expect_contains "stderr" "${work}/refusal.err" "simport: TOLVIK_SIMPORT_BOARD: unknown option '--bogus'"

# Where the record may be written: a regular file or a new one in a folder that exists, never on
# a kernel file system. Anything else stops the command before it starts, and leaves the target
# as it was. Every target stands in for the real thing inside this test's folder: a guard that
# renamed its record over the machine's own /dev/null would have destroyed it for everyone.
# The command would make a marker, then use the port, which is when a record gets written.
rec=${work}/rec
mkdir "${rec}" "${rec}/adir"
mkfifo "${rec}/fifo"
ln -s fifo "${rec}/link"
record_command=(bash -c 'touch "$1" && exec "$2" </dev/null' - "${work}/ran" "${E2E_TOLVIK}")

# What a target is, told without opening it: a FIFO or device would answer an open.
describe() {
  if [[ ! -e $1 && ! -L $1 ]]; then
    echo missing
    return
  fi
  stat -c '%F %t:%T' "$1"
  if [[ -L $1 ]]; then
    readlink "$1"
  elif [[ -f $1 ]]; then
    head -c 1000 "$1"
  elif [[ -d $1 ]]; then
    ls -A "$1"
  fi
}
nearest_folder() {
  local folder
  folder=$(dirname "$1")
  while [[ ! -d ${folder} ]]; do folder=$(dirname "${folder}"); done
  echo "${folder}"
}

# name | target | the refusal, after "simport: refusing the record "
record_refusals=(
  "FIFO|${rec}/fifo|${rec}/fifo: not a regular file"
  "link to a FIFO|${rec}/link|${rec}/fifo: not a regular file"
  "directory|${rec}/adir|${rec}/adir: not a regular file"
  "file in a missing folder|${rec}/no/such/r|${rec}/no/such/r: no folder ${rec}/no/such"
  "setting under /proc|/proc/$$/comm|/proc/$$/comm: on a kernel file system"
)
# Only root may make a device node; this one is the null device's twin.
if ((EUID == 0)) && mknod "${rec}/null" c 1 3; then
  record_refusals+=("character device|${rec}/null|${rec}/null: not a regular file")
else
  echo "note: no character device case (needs root)" >&2
fi
# Read-only even for root, so that not even a guard that wrote into it could change it.
sys_file=/sys/devices/system/cpu/possible
if [[ -f ${sys_file} ]]; then
  record_refusals+=("setting under /sys|${sys_file}|${sys_file}: on a kernel file system")
else
  echo "note: no ${sys_file} here, no case under /sys" >&2
fi
for entry in "${record_refusals[@]}"; do
  IFS='|' read -r case_name target message <<<"${entry}"
  folder=$(nearest_folder "${target}")
  target_before=$(describe "${target}")
  folder_before=$(ls -A "${folder}")
  rm -f "${work}/ran"
  status=0
  guarded --record "${target}" -- "${record_command[@]}" >"${work}/record.out" \
    2>"${work}/record.err" || status=$?
  expect_eq "exit status" "${status}" 125
  [[ ! -e ${work}/ran ]] || fail "the command ran"
  expect_eq "lines on stderr" "$(wc -l <"${work}/record.err")" 1
  expect_contains "stderr" "${work}/record.err" "simport: refusing the record ${message}"
  expect_eq "the target" "$(describe "${target}")" "${target_before}"
  expect_eq "files beside the target" "$(ls -A "${folder}")" "${folder_before}"
done
case_name="refused records"
[[ -p ${rec}/fifo ]] || fail "the FIFO is no FIFO any more"
[[ ! -e ${rec}/no ]] || fail "a folder was made for the record"

# A link whose end depends on who follows it is followed by the command, as it loads: here
# /proc/self is the command's own process, whose files are settings all the same.
for form in "--record=/proc/self/status" "--record /proc/self/status"; do
  case_name="record ${form}"
  read -r -a words <<<"${form}"
  rm -f "${work}/ran"
  status=0
  guarded "${words[@]}" -- "${record_command[@]}" >"${work}/record.out" 2>"${work}/record.err" ||
    status=$?
  expect_eq "exit status" "${status}" 125
  [[ ! -e ${work}/ran ]] || fail "the command ran"
  expect_eq "lines on stderr" "$(wc -l <"${work}/record.err")" 1
  grep -qE '^simport: refusing the record /proc/[0-9]+/status: on a kernel file system' \
    "${work}/record.err" || fail "stderr: $(head -c 2000 "${work}/record.err")"
done

# A file that is there is written in place, the same file after as before, and ends where the
# record ends, however long it was; a new one is made in a folder that exists. Both hold the
# same record, since the runs are the same.
good=${work}/good
mkdir "${good}"
for ((i = 0; i < 4000; i++)); do echo "a line of an earlier, longer file"; done >"${good}/kept"
# A second name keeps the file's inode taken, so that no file made meanwhile can get its number.
ln "${good}/kept" "${work}/kept.second-name"
inode_before=$(stat -c %i "${good}/kept")
for case_name in "record over a file" "record into a new file"; do
  if [[ ${case_name} == "record over a file" ]]; then target=${good}/kept; else target=${good}/new; fi
  status=0
  guarded --record "${target}" -- "${E2E_TOLVIK}" </dev/null >"${work}/record.out" \
    2>"${work}/record.err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "stderr" "$(cat "${work}/record.err")" ""
  [[ -f ${target} ]] || fail "no record at ${target}"
  expect_eq "lines of the file before" "$(grep -c 'earlier, longer' "${target}" || true)" 0
  expect_eq "last line" "$(tail -1 "${target}" | cut -d' ' -f1-2)" "converter control"
  expect_contains "record" "${target}" "event open /dev/ttyS0"
done
case_name="record over a file"
expect_eq "inode" "$(stat -c %i "${good}/kept")" "${inode_before}"
[[ ${good}/kept -ef ${work}/kept.second-name ]] || fail "the record is another file than before"
expect_same_file "record" "${good}/kept" "${good}/new"
expect_eq "files beside the records" "$(ls -A "${good}")" "$(printf '%s\n' kept new)"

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

# A record that cannot be written is said once on standard error, and a command that succeeded
# ends with 122 instead of 0; one that failed keeps its own status. The write fails for real, on
# a full file system: a small one of this test's own, in a mount namespace of its own, so that
# nothing outside this test's folder fills up or sees it.
full=${work}/full
mkdir "${full}"
# name | guard options | exit status | the lines on stderr besides the record's
lost_cases=(
  "command that succeeded||122|"
  "command that failed itself|--busy COM1|1|tolvik: COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces (Resource temporarily unavailable)"
)
"${E2E_TOLVIK_SIM}" </dev/null >"${work}/twin.out"
for entry in "${lost_cases[@]}"; do
  IFS='|' read -r case_name options expected_status other <<<"${entry}"
  read -r -a words <<<"${options}"
  status=0
  "${throwaway[@]}" -- bash -c '
    full=$1
    shift
    mount -t tmpfs -o size=4k tolvik-full "${full}" || exit 99
    yes >"${full}/filler" 2>/dev/null
    [[ $(stat -f -c %a "${full}") == 0 ]] || exit 98
    exec "$@"' - "${full}" "${guard[@]}" --record "${full}/record" "${words[@]}" -- \
    "${E2E_TOLVIK}" </dev/null >"${work}/lost.out" 2>"${work}/lost.err" || status=$?
  expect_eq "exit status" "${status}" "${expected_status}"
  expected="simport: cannot write the record ${full}/record: No space left on device"
  [[ -z ${other} ]] || expected=$(printf '%s\n%s' "${other}" "${expected}")
  expect_eq "stderr" "$(sort "${work}/lost.err")" "$(sort <<<"${expected}")"
  if [[ -z ${other} ]]; then expect_same_file "stdout" "${work}/lost.out" "${work}/twin.out"; fi
done
case_name="full file system"
expect_eq "files beside the record outside its namespace" "$(ls -A "${full}")" ""

# A record is always the run's own: a command that uses no port leaves it empty, never as an
# earlier run left it, and no process started after the one that used the port empties it
# again. The command gets the program as $1.
fresh=${work}/fresh
mkdir "${fresh}"
# name | the command, a bash script | what the record holds afterwards: empty, or the run's
fresh_cases=(
  "command that uses no port|exit 0|empty"
  "shell whose program fails before any port|\"\$1\" --bogus 2>/dev/null; exit 0|empty"
  "program, then another process|\"\$1\" </dev/null >/dev/null; /bin/true|run"
  "program, then a shell that starts another|\"\$1\" </dev/null >/dev/null; bash -c /bin/true|run"
)
for entry in "${fresh_cases[@]}"; do
  IFS='|' read -r case_name script holds <<<"${entry}"
  cp "${good}/new" "${fresh}/record"
  inode_before=$(stat -c %i "${fresh}/record")
  status=0
  guarded --record "${fresh}/record" -- bash -c "${script}" - "${E2E_TOLVIK}" \
    >"${work}/fresh.out" 2>"${work}/fresh.err" || status=$?
  expect_eq "exit status" "${status}" 0
  expect_eq "stderr" "$(cat "${work}/fresh.err")" ""
  expect_eq "inode" "$(stat -c %i "${fresh}/record")" "${inode_before}"
  if [[ ${holds} == empty ]]; then
    expect_eq "record" "$(cat "${fresh}/record")" ""
  else
    # The same record as the program's run alone, but for the numbers of its descriptors,
    # which the shell around it takes a share of.
    expect_eq "record" "$(sed 's/: fd [0-9]*$/: fd N/' "${fresh}/record")" \
      "$(sed 's/: fd [0-9]*$/: fd N/' "${good}/new")"
  fi
done

finish
