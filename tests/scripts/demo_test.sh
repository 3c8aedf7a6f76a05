#!/usr/bin/env bash
# scripts/demo run from a folder of the caller's own: it builds in the repository, but a path
# it is given means what it means where the caller is. The repository is a fake one holding a
# copy of the script, a scripts/deps and a cmake (first on PATH) that only note the folder they
# ran in, and the real tolvik-sim.
#
# usage: demo_test.sh SCRIPT TOLVIK_SIM GOLDEN_TRANSCRIPT
set -euo pipefail

script=$(realpath "$1") sim=$(realpath "$2") golden=$(realpath "$3")
readonly script sim golden
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-test-XXXXXX")
readonly work
trap 'rm -rf "${work}"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

readonly repo=${work}/repo caller=${work}/caller
mkdir -p "${repo}/scripts" "${repo}/build/bin" "${work}/stubs" "${caller}"
install -m 755 "${script}" "${repo}/scripts/demo"
for tool in "${repo}/scripts/deps" "${work}/stubs/cmake"; do
  printf '#!/bin/sh\npwd -P >>"%s/ran-in"\n' "${work}" >"${tool}"
  chmod +x "${tool}"
done
ln -s "${sim}" "${repo}/build/bin/tolvik-sim"
repo_real=$(cd "${repo}" && pwd -P)

# By its full path, and by a path relative to the caller's folder.
for demo in "${repo}/scripts/demo" ../repo/scripts/demo; do
  rm -f "${work}/ran-in" "${caller}"/* "${repo}/mytrace.vcd"
  if ! (cd "${caller}" && PATH="${work}/stubs:${PATH}" "${demo}" --trace mytrace.vcd \
    </dev/null >"${caller}/out.txt" 2>"${work}/err.txt"); then
    fail "${demo}: failed: $(cat "${work}/err.txt")"
    continue
  fi
  if [[ ! -s ${caller}/mytrace.vcd ]]; then
    fail "${demo}: no trace in the caller's folder"
  elif [[ $(head -1 "${caller}/mytrace.vcd") != '$version tolvik simulated board $end' ]]; then
    fail "${demo}: the caller's mytrace.vcd is no trace"
  fi
  [[ ! -e ${repo}/mytrace.vcd ]] || fail "${demo}: the trace went into the repository"
  cmp -s "${golden}" "${caller}/out.txt" || fail "${demo}: the demonstration's output differs"
  # scripts/deps, then cmake to configure and to build: all three in the repository.
  expected=$(printf '%s\n' "${repo_real}" "${repo_real}" "${repo_real}")
  [[ $(cat "${work}/ran-in" 2>/dev/null) == "${expected}" ]] ||
    fail "${demo}: deps and cmake ran in: $(tr '\n' ' ' <"${work}/ran-in" 2>/dev/null)"
done

if ((failures > 0)); then
  exit 1
fi
echo "scripts/demo: paths are the caller's, the build the repository's"
