#!/usr/bin/env bash
# The installed tolvik as a program of one's own meets it, in a prefix of the test's own.
#   install_test.sh examples|headers
# CMake hands over INSTALL_BUILD_DIR, INSTALL_SOURCE_DIR, INSTALL_VERSION, INSTALL_SHARED,
# INSTALL_CXX, INSTALL_CXX_FLAGS, INSTALL_LINKER_FLAGS, INSTALL_PKG_CONFIG, INSTALL_CMAKE and
# INSTALL_CONFIG.
set -euo pipefail
group=${1:?examples or headers}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-install.XXXXXX")
trap 'rm -rf "${work}"' EXIT
prefix=${work}/prefix

failures=0
fail() {
  echo "FAIL [${case_name:-}]: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what actual expected
  [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
}
finish() {
  if ((failures > 0)); then
    echo "${failures} check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The flags the project was built with: a sanitizer in the installed libraries needs its runtime
# in every program linked to them.
read -r -a cxx_flags <<<"${INSTALL_CXX_FLAGS}"
read -r -a linker_flags <<<"${INSTALL_LINKER_FLAGS}"

# What `cmake --install build --prefix P` does, but with its list of installed files kept here
# rather than in the build tree.
install_prefix() {
  local script=${work}/cmake_install.cmake
  sed "s|file(WRITE \"${INSTALL_BUILD_DIR}/\${CMAKE_INSTALL_MANIFEST}\"|file(WRITE \"${work}/\${CMAKE_INSTALL_MANIFEST}\"|" \
    "${INSTALL_BUILD_DIR}/cmake_install.cmake" >"${script}"
  if ! grep -qF "${work}/\${CMAKE_INSTALL_MANIFEST}" "${script}"; then
    echo "the install script writes its manifest elsewhere than expected" >&2
    exit 1
  fi
  "${INSTALL_CMAKE}" -DCMAKE_INSTALL_PREFIX="${prefix}" -DCMAKE_INSTALL_CONFIG_NAME="${INSTALL_CONFIG}" \
    -P "${script}" >"${work}/install.log" 2>&1 || {
    cat "${work}/install.log" >&2
    exit 1
  }
}

# Each installed header alone in a translation unit, with nothing but the prefix to find
# the headers it includes; each tolvik header it names must be one installed beside it.
headers_cases() {
  local header name included count=0
  case_name="installed headers"
  expect_eq "installed headers" \
    "$(cd "${prefix}/include" && find tolvik -type f | sort)" \
    "$(cd "${INSTALL_SOURCE_DIR}/include" && find tolvik -type f | sort)"
  while IFS= read -r header; do
    name=${header#"${prefix}/include/"}
    case_name=${name}
    count=$((count + 1))
    printf '#include "%s"\n' "${name}" >"${work}/alone.cc"
    if ! "${INSTALL_CXX}" -std=c++20 -Wall -Wextra -Wpedantic -Werror "${cxx_flags[@]}" \
      -I "${prefix}/include" -fsyntax-only "${work}/alone.cc" 2>"${work}/alone.err"; then
      fail "does not compile on its own: $(head -c 2000 "${work}/alone.err")"
    fi
    # Every include in quotes is one of ours, and resolves in the prefix.
    while IFS= read -r included; do
      if [[ ${included} != tolvik/* ]]; then
        fail "includes \"${included}\", which is no installed header"
      elif [[ ! -f ${prefix}/include/${included} ]]; then
        fail "includes ${included}, which is not installed"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "${header}")
    while IFS= read -r included; do
      [[ -f ${prefix}/include/${included} ]] || fail "includes <${included}>, which is not installed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(tolvik\/[^>]*\)>.*/\1/p' "${header}")
  done < <(find "${prefix}/include" -name '*.h' | sort)
  case_name="installed headers"
  ((count >= 20)) || fail "only ${count} headers installed"
}

# The dynamic section's entries of one kind, one a line.
dynamic() {  # file tag
  readelf -d "$1" | sed -n "s/.*(${2}).*\[\(.*\)\]/\1/p"
}

layout_cases() {
  local library program file
  case_name="layout"
  for file in lib/cmake/tolvik/tolvikConfig.cmake lib/cmake/tolvik/tolvikConfigVersion.cmake \
    lib/cmake/tolvik/tolvikTargets.cmake lib/pkgconfig/tolvik.pc lib/pkgconfig/tolvik-sim.pc \
    include/tolvik/tolvik.h include/tolvik/sim.h; do
    [[ -f ${prefix}/${file} ]] || fail "${file} is not installed"
  done
  for program in tolvik tolvik-sim tolvik-i2c tolvik-i2c-sim tolvik-timing; do
    [[ -x ${prefix}/bin/${program} ]] || fail "bin/${program} is not installed"
  done
  if [[ ${INSTALL_SHARED} == 1 ]]; then
    for library in tolvik-serial tolvik-bus tolvik-sim; do
      case_name=lib${library}
      [[ -f ${prefix}/lib/lib${library}.so.${INSTALL_VERSION} ]] ||
        fail "lib/lib${library}.so.${INSTALL_VERSION} is not installed"
      expect_eq "SONAME" "$(dynamic "${prefix}/lib/lib${library}.so" SONAME)" \
        "lib${library}.so.${soversion}"
      expect_eq "RUNPATH" "$(dynamic "${prefix}/lib/lib${library}.so" RUNPATH)" "\$ORIGIN"
    done
    # The installed programs use the installed libraries, wherever the prefix is.
    for program in tolvik-sim tolvik-i2c; do
      case_name=${program}
      expect_eq "RUNPATH" "$(dynamic "${prefix}/bin/${program}" RUNPATH)" "\$ORIGIN/../lib"
    done
  else
    for library in tolvik-serial tolvik-bus tolvik-sim; do
      [[ -f ${prefix}/lib/lib${library}.a ]] || fail "lib/lib${library}.a is not installed"
    done
  fi
  case_name="installed tolvik-sim"
  expect_eq "first line" "$("${prefix}/bin/tolvik-sim" </dev/null | head -n 1 | tr -d '\r')" \
    "in-uitgangen lezen en opslaan"
}

# What the examples print on the board: scan finds both chips, the light runs across all eight
# pins and back to none, and the inputs read what the board puts on them.
expected_scan() { printf 'found 0x20\nfound 0x48\n2 device(s)\n'; }
expected_light() {
  local pin
  for pin in fe fd fb f7 ef df bf 7f ff; do printf 'wrote 0x%s, pins read 0x%s\n' "${pin}" "${pin}"; done
}
expected_inputs() {  # volts...
  local input=0 volts
  for volts in "$@"; do
    printf 'input %d: %s V\n' "${input}" "${volts}"
    input=$((input + 1))
  done
}

# No path of the tree tolvik was built from may reach the examples' build: only the prefix.
check_no_tree_paths() {  # what file...
  local what=$1 file
  shift
  for file in "$@"; do
    if grep -qF "${INSTALL_SOURCE_DIR}" "${file}" || grep -qF "${INSTALL_BUILD_DIR}" "${file}"; then
      fail "${what}: $(basename "${file}") names the source or build tree: $(grep -oF -e "${INSTALL_SOURCE_DIR}" -e "${INSTALL_BUILD_DIR}" "${file}" | head -n 3)"
    fi
  done
}

run_examples() {  # how bin-dir
  local how=$1 bin=$2 out
  case_name="${how}: scan --sim"
  out=$("${bin}/scan" --sim) || fail "exit code $?"
  expect_eq "output" "${out}" "$(expected_scan)"
  if [[ -x ${bin}/running_light ]]; then
    case_name="${how}: running_light --sim"
    out=$("${bin}/running_light" --sim) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_light)"
  fi
  if [[ -x ${bin}/read_inputs ]]; then
    case_name="${how}: read_inputs --sim"
    out=$("${bin}/read_inputs" --sim) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_inputs 0.50 1.51 2.49 3.50)"
    case_name="${how}: read_inputs --sim 3.00 0.25 1.25 0.00"
    out=$("${bin}/read_inputs" --sim 3.00 0.25 1.25 0.00) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_inputs 3.00 0.25 1.25 0.00)"
    # What the board could not hold is refused, never read back as another voltage.
    local volts status
    for volts in 5 -1 nan inf 1x ''; do
      case_name="${how}: read_inputs --sim ${volts:-''} 0 0 0"
      status=0
      out=$("${bin}/read_inputs" --sim "${volts}" 0 0 0 2>"${work}/inputs.err") || status=$?
      expect_eq "exit code" "${status}" 2
      expect_eq "output" "${out}" ""
      expect_eq "refusal" "$(cat "${work}/inputs.err")" \
        "${bin}/read_inputs: input 0: expected 0 to 4 volts, got '${volts}'"
    done
  fi
}

cmake_examples_cases() {
  local examples=${prefix}/share/doc/tolvik/examples build=${work}/examples example
  case_name="examples with CMake"
  # Neither the user's nor the system's package registry may find the build tree instead.
  if ! CMAKE_PREFIX_PATH= "${INSTALL_CMAKE}" -S "${examples}" -B "${build}" -G Ninja \
    -DCMAKE_CXX_COMPILER="${INSTALL_CXX}" -DCMAKE_CXX_FLAGS="${INSTALL_CXX_FLAGS}" \
    -DCMAKE_EXE_LINKER_FLAGS="${INSTALL_LINKER_FLAGS}" -DCMAKE_PREFIX_PATH="${prefix}" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"${work}/configure.log" 2>&1; then
    fail "configure: $(tail -n 30 "${work}/configure.log")"
    return
  fi
  grep -qF -- "-- tolvik ${INSTALL_VERSION} in ${prefix}/lib/cmake/tolvik" "${work}/configure.log" ||
    fail "found no tolvik ${INSTALL_VERSION} in the prefix: $(grep -- '-- tolvik' "${work}/configure.log")"
  if ! "${INSTALL_CMAKE}" --build "${build}" >"${work}/build.log" 2>&1; then
    fail "build: $(tail -n 40 "${work}/build.log")"
    return
  fi
  check_no_tree_paths "compile and link lines" "${build}/compile_commands.json" "${build}/build.ninja"
  for example in scan running_light read_inputs; do
    case_name="CMake: ${example}"
    [[ ${INSTALL_SHARED} == 1 ]] || continue
    expect_eq "RUNPATH" "$(dynamic "${build}/${example}" RUNPATH)" "${prefix}/lib"
    local libraries
    libraries=$(ldd "${build}/${example}" | sed -n 's/.*\(libtolvik-[a-z]*\.so[.0-9]*\) => \([^ ]*\).*/\1 \2/p' | sort)
    expect_eq "tolvik's libraries loaded" "${libraries}" \
      "$(for l in bus serial sim; do echo "libtolvik-${l}.so.${soversion} ${prefix}/lib/libtolvik-${l}.so.${soversion}"; done | sort)"
  done
  run_examples CMake "${build}"
}

pkg_config_cases() {
  local pc=(env PKG_CONFIG_PATH="${prefix}/lib/pkgconfig" PKG_CONFIG_LIBDIR="${prefix}/lib/pkgconfig"
    "${INSTALL_PKG_CONFIG}")
  local bin=${work}/pkg-config
  mkdir -p "${bin}"
  case_name="pkg-config"
  expect_eq "tolvik --modversion" "$("${pc[@]}" --modversion tolvik)" "${INSTALL_VERSION}"
  expect_eq "tolvik-sim --modversion" "$("${pc[@]}" --modversion tolvik-sim)" "${INSTALL_VERSION}"
  local flags
  if ! flags=$("${pc[@]}" --cflags --libs tolvik-sim); then
    fail "no flags for tolvik-sim"
    return
  fi
  echo "${flags}" >"${work}/pkg-config.flags"
  check_no_tree_paths "pkg-config's flags" "${work}/pkg-config.flags"
  # shellcheck disable=SC2086  # the flags are words
  if ! "${INSTALL_CXX}" -std=c++20 "${cxx_flags[@]}" -o "${bin}/scan" \
    "${prefix}/share/doc/tolvik/examples/scan.cc" ${flags} -Wl,-rpath,"${prefix}/lib" \
    "${linker_flags[@]}" 2>"${work}/pkg-config.err"; then
    fail "build: $(head -c 3000 "${work}/pkg-config.err")"
    return
  fi
  run_examples pkg-config "${bin}"
}

install_prefix
soversion=${INSTALL_VERSION%.*}
[[ ${INSTALL_VERSION} == 0.* ]] || soversion=${INSTALL_VERSION%%.*}
case ${group} in
  headers) headers_cases ;;
  examples)
    layout_cases
    cmake_examples_cases
    pkg_config_cases
    ;;
  *)
    echo "unknown group ${group}" >&2
    exit 2
    ;;
esac
finish
