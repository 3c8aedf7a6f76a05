#!/usr/bin/env bash
# The folders of the product code stand in layers, and a folder only ever includes from its own
# layer's folder or from those below it: never from a folder above, nor from a sibling.
#   usage: layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# Lowest first. Folders on one line are siblings, which know nothing of each other.
layers=(
  "textio"
  "serial"
  "bus"
  "wire"
  "sim"
  "demo"
  "cli"
  "i2cdev"
  "phases tool driver i2cclass"
  "console gui"
  "simport"
)

declare -A layer_of
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do layer_of[${folder}]=${i}; done
done

# The folder an include names: the installed headers belong to the folder of their sources.
folder_of() {  # include path
  case $1 in
    tolvik/serial/*) echo serial ;;
    tolvik/bus/* | tolvik/bus.h | tolvik/error.h | tolvik/message.h) echo bus ;;
    tolvik/wire/*) echo wire ;;
    tolvik/sim/* | tolvik/sim.h | tolvik/tolvik.h) echo sim ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
checked=0
for folder in "${!layer_of[@]}"; do
  sources=("${folder}")
  case ${folder} in
    serial | bus | wire | sim) sources+=("include/tolvik/${folder}") ;;
  esac
  [[ ${folder} == bus ]] && sources+=(include/tolvik/bus.h include/tolvik/error.h include/tolvik/message.h)
  [[ ${folder} == sim ]] && sources+=(include/tolvik/sim.h include/tolvik/tolvik.h)
  while IFS=: read -r file _ include; do
    checked=$((checked + 1))
    path=${include#*\"}
    path=${path%%\"*}
    to=$(folder_of "${path}")
    [[ -z ${to} || ${to} == "${folder}" ]] && continue
    if [[ -z ${layer_of[${to}]+set} ]]; then
      echo "FAIL: ${file} includes ${path}, from ${to}/, which is no layer's" >&2
      failures=$((failures + 1))
    elif ((layer_of[${to}] >= layer_of[${folder}])); then
      echo "FAIL: ${file} (${folder}/) includes ${path} from ${to}/, which is not below it" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^#include "' "${sources[@]}" --include='*.h' --include='*.cc')
done

# A check that read nothing would pass for ever.
if ((checked < 100)); then
  echo "FAIL: only ${checked} includes found: the folders have moved" >&2
  exit 1
fi
if ((failures > 0)); then
  echo "${failures} include(s) against the layers" >&2
  exit 1
fi
echo "all ${checked} includes keep to the layers"
