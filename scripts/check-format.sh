#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format says, with
# clang-format 14 (Debian's clang-format-14); lists the files that differ and exits 1 when
# any does, and when it finds no file to check (outside a git checkout, say). With --fix it
# formats those files in place instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_format=clang-format-14
command -v "$clang_format" >/dev/null ||
  { echo "error: $clang_format is missing: run scripts/install-deps.sh" >&2; exit 1; }

git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "error: $PWD is not a git checkout: the files checked are the tracked ones" >&2; exit 1; }
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
# A check of nothing passes for the wrong reason.
((${#files[@]})) ||
  { echo "error: found no tracked C/C++ file to check in $PWD" >&2; exit 1; }
if [[ ${1:-} == --fix ]]; then
  "$clang_format" -i -- "${files[@]}"
  exit 0
fi

# One clang-format over every file (a process for each took most of the check's time); the
# files that differ are those its errors name. A failure that names none (a file it cannot
# read, a bad .clang-format) is shown as it is.
status=0
report="$(printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --dry-run --Werror -- 2>&1)" ||
  status=$?
mapfile -t differ < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*\[-Wclang-format-violations\]$/\1/p' \
  <<<"$report" | sort -u)
if ((status != 0 && ${#differ[@]} == 0)); then
  printf '%s\n' "$report" >&2
  echo "error: $clang_format failed (exit $status) without naming a file that differs" >&2
  exit 1
fi
if ((${#differ[@]})); then
  printf '%s\n' "${differ[@]}"
  echo "error: ${#differ[@]} of ${#files[@]} files differ from .clang-format: run make format" >&2
  exit 1
fi
echo "all ${#files[@]} C/C++ files match .clang-format"
