#!/usr/bin/env bash
# scripts/check-format.sh fails, saying why, when it finds no file to check: copied into a
# folder that is no git checkout, and into a checkout that tracks no C/C++ file.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-format.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0

expect_refusal() {  # <what> <folder> <words the error must hold>
  mkdir -p "$2/scripts" && cp "$script" "$2/scripts/"
  local out rc
  out="$(cd "$2" && GIT_CEILING_DIRECTORIES="$scratch" scripts/check-format.sh 2>&1)"
  rc=$?
  if ((rc == 0)) || [[ $out != *"$3"* ]]; then
    echo "FAIL: $1: exit $rc, said: $out"
    failed=1
  fi
}

expect_refusal "outside a git checkout" "$scratch/plain" "is not a git checkout"
mkdir -p "$scratch/empty" && git -C "$scratch/empty" init -q
echo "not C" >"$scratch/empty/notes.txt" && git -C "$scratch/empty" add notes.txt
expect_refusal "a checkout without C/C++ files" "$scratch/empty" "found no tracked C/C++ file"
exit "$failed"
