#!/usr/bin/env bash
# Fails when a C++ source or header differs from the repository's
# .clang-format, naming each such file; `scripts/check-format.sh --fix`
# rewrites them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for every file: started once per file, its start-up
# alone took minutes of a CI run. It names each place that differs.
status=0
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t differ < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "These files differ from .clang-format (scripts/check-format.sh --fix rewrites them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # A failure that names no file (an unreadable file, a broken .clang-format).
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
