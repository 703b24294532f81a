#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors, starts a throwaway PostgreSQL
# server and runs every test against SQLite and it: first the normal build in build/, then a build with the address
# and undefined-behaviour sanitizers in build-sanitize/.
#   scripts/test.sh              both runs
#   scripts/test.sh --sanitize   the sanitizer run only
set -euo pipefail
cd "$(dirname "$0")/.."
runs=(normal sanitize)
if [ "${1:-}" = "--sanitize" ]; then
  runs=(sanitize)
fi
bash scripts/deps.sh
bash scripts/checkformat.sh

pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
pgdir=$(mktemp -d /tmp/quendal-pg.XXXXXX)
stop_pg() {
  runas "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
runas() {
  if [ "$(id -u)" -eq 0 ]; then
    su postgres -s /bin/sh -c "$(printf '%q ' "$@")"
  else
    "$@"
  fi
}
trap stop_pg EXIT
[ "$(id -u)" -eq 0 ] && chown postgres "$pgdir"
runas "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
started=""
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 12000)) # below the ephemeral ports of client sockets
  if runas "$pgbin/pg_ctl" -D "$pgdir/data" -w -t 120 -l "$pgdir/log" \
      -o "-h 127.0.0.1 -p $port -k $pgdir -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "PostgreSQL did not start:"; cat "$pgdir/log" || true
  exit 1
fi
export QUENDAL_TEST_PG="postgresql://postgres@127.0.0.1:$port/postgres"
# In CI a PostgreSQL test must run, not skip.
export QUENDAL_REQUIRE_PG=1
# Leaks are not reported: Qt's platform plugins and fontconfig keep caches until exit by design.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Line tables are all the sanitizers' stack traces and a failing test's backtrace need; full debug information in
# each of the statically linked test executables took more than a small CI disk holds.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

for run in "${runs[@]}"; do
  if [ "$run" = normal ]; then
    dir=build
    bash scripts/build.sh --dir "$dir" -DQUENDAL_WERROR=ON -DQUENDAL_SANITIZE=OFF "${lines_only[@]}"
  else
    dir=build-sanitize
    bash scripts/build.sh --dir "$dir" -DQUENDAL_WERROR=ON -DQUENDAL_SANITIZE=ON -DQUENDAL_BENCHMARKS=OFF "${lines_only[@]}"
  fi
  echo "== tests: $dir"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 900)
done
