#!/usr/bin/env bash
# Installs what is missing, builds and starts quendal on the embedded SQLite database below the program folder.
# On the first start (no quendal.ini, no database yet) the updater applies the demo package to that database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only the programs this command runs: the tests and benchmarks are left to scripts/test.sh.
bash scripts/build.sh --targets "quendal updater quendalmsg quendal-demopackage programmdokumentation" -DQUENDAL_WERROR=OFF -DQUENDAL_SANITIZE=OFF
if [ ! -e build/bin/quendal.ini ] && [ ! -e build/bin/Datenbank/v50.db ]; then
  build/bin/quendal-demopackage build/bin/demo.zip
  build/bin/updater --apply build/bin/demo.zip
fi
exec build/bin/quendal "$@"
