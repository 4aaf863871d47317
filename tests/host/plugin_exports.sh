#!/usr/bin/env bash
# A built module of the plug-in exports its format's entry points and nothing else, and
# no symbol of GNU_UNIQUE binding (which the dynamic linker would merge with the same
# name in every other module of the host's process: the plug-in's other format, another
# version of it). Usage: plugin_exports.sh <module> <entry point>... [-- <module> <entry point>...]
set -uo pipefail

status=0
check() {
  local module="$1"; shift
  if [[ ! -f "$module" ]]; then
    echo "FAIL: $module: no such file"; status=1; return
  fi
  local table
  if ! table=$(readelf --dyn-syms --wide "$module"); then
    echo "FAIL: $module: readelf cannot read its dynamic symbols"; status=1; return
  fi
  # Defined symbols: "Num: Value Size Type Bind Vis Ndx Name", Ndx not UND.
  local defined unique extra
  defined=$(awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8 { print $5, $8 }' <<<"$table")
  unique=$(awk '$1 == "UNIQUE" { print $2 }' <<<"$defined")
  extra=$(awk '{ print $2 }' <<<"$defined" | sed 's/@.*//' | grep -vxF -f <(printf '%s\n' "$@") || true)
  local missing
  missing=$(printf '%s\n' "$@" | grep -vxF -f <(awk '{ print $2 }' <<<"$defined" | sed 's/@.*//') || true)

  if [[ -n "$unique" ]]; then
    echo "FAIL: $module: $(wc -l <<<"$unique") symbols of GNU_UNIQUE binding:"
    c++filt <<<"$unique" | sed 's/^/  /'
    status=1
  fi
  if [[ -n "$extra" ]]; then
    local count; count=$(wc -l <<<"$extra")
    echo "FAIL: $module: $count exported symbols beyond its entry points ($*):"
    head -n 100 <<<"$extra" | c++filt | sed 's/^/  /'
    (( count > 100 )) && echo "  ... and $(( count - 100 )) more"
    status=1
  fi
  if [[ -n "$missing" ]]; then
    echo "FAIL: $module: entry points not exported:" $missing
    status=1
  fi
  [[ -z "$unique$extra$missing" ]] && echo "ok: $module exports only: $*"
}

args=("$@")
while (( ${#args[@]} > 0 )); do
  group=()
  while (( ${#args[@]} > 0 )) && [[ "${args[0]}" != "--" ]]; do
    group+=("${args[0]}"); args=("${args[@]:1}")
  done
  (( ${#args[@]} > 0 )) && args=("${args[@]:1}")
  (( ${#group[@]} > 0 )) && check "${group[@]}"
done
exit $status
