#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format says, with
# clang-format 14 (Debian's clang-format-14); lists the files that differ and exits 1 when
# any does. With --fix it formats those files in place instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_format=clang-format-14
command -v "$clang_format" >/dev/null ||
  { echo "error: $clang_format is missing: run scripts/install-deps.sh" >&2; exit 1; }

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [[ ${1:-} == --fix ]]; then
  "$clang_format" -i -- "${files[@]}"
  exit 0
fi

differ=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror -- "$f" >/dev/null 2>&1 || differ+=("$f")
done
if ((${#differ[@]})); then
  printf '%s\n' "${differ[@]}"
  echo "error: ${#differ[@]} of ${#files[@]} files differ from .clang-format: run make format" >&2
  exit 1
fi
echo "all ${#files[@]} C/C++ files match .clang-format"
