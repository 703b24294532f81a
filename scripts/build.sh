#!/usr/bin/env bash
# Configures and builds (programs in <build folder>/bin).
#   scripts/build.sh [--dir DIR] [--targets "T1 T2"] [cmake options ...]
# Without --targets everything is built, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --targets) read -r -a targets <<<"$2"; shift 2 ;;
    *) break ;;
  esac
done
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$(nproc)"
fi
