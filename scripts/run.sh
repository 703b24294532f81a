#!/usr/bin/env bash
# Installs what is missing, builds and starts quendal on the embedded SQLite database below the program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec build/bin/quendal "$@"
