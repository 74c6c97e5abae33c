#!/usr/bin/env bash
# The plug-in's dynamic symbol table defines exactly one symbol, its entry point.
set -euo pipefail
plugin=$1
symbols=$(nm -D --defined-only "$plugin" | awk '{print $NF}')
if [[ "$symbols" != "HALSIM_InitExtension" ]]; then
  echo "expected only HALSIM_InitExtension to be exported from $plugin, found:" >&2
  echo "$symbols" >&2
  exit 1
fi
