#!/usr/bin/env bash
# Fails when a C++ file of the repository strays from .clang-format; `clang-format -i FILE` mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/quendal-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/quendal-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/quendal-format.$$
  exit 1
fi
rm -f /tmp/quendal-format.$$
