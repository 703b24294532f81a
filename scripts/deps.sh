#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, when it is missing. The search index needs
# nothing more: Debian's libsqlite3 has FTS5 with the trigram tokenizer, and postgresql (postgresql-15) ships the
# pg_trgm extension.
set -euo pipefail
packages=(cmake ninja-build g++ ccache pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  libqt6sql6-odbc libgcrypt20-dev libzip-dev libsqlite3-dev sqlite3 postgresql unixodbc unixodbc-dev
  odbc-postgresql libsqliteodbc
  qt6-translations-l10n xvfb xauth fonts-dejavu-core clang-format poppler-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
