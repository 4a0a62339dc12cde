#!/usr/bin/env bash
# Installs everything Talvik needs to build, test and run on Debian 12
# (bookworm), and generates the time locales of the date formatter.
#
# Safe to run again: when every package is present and every locale exists it
# touches nothing and returns within a second, so the build and test scripts
# call it unconditionally.
set -euo pipefail
exec </dev/null

PACKAGES=(
  # compilers and build tools
  build-essential g++ cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  # test and benchmark libraries
  libgtest-dev libbenchmark-dev
  # ODBC driver manager and the drivers of the test databases
  unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
  mariadb-server mariadb-client odbc-mariadb
  postgresql postgresql-client odbc-postgresql
  # the script a benchmark measures the plug-in against (bench/trigger_firing)
  python3 python3-pyodbc
  # the reference host: command line, project files, conditions
  libcli11-dev libtomlplusplus-dev libmuparser-dev
  # the Debian packages (dpkg-shlibdeps finds their dependencies, lintian
  # checks them against Debian's policy, help2man writes the programs'
  # manual pages from their --help)
  dpkg-dev lintian help2man
  # time locales, time zones, process tools used by the scripts
  locales tzdata procps
  # memory checking of the demo run (scripts/valgrind.sh)
  valgrind
)

# The date formatter's languages; each is generated as its UTF-8 variant.
LOCALES=(en_US de_DE fr_FR it_IT ja_JP sv_SE zh_CN)

log() { printf 'install-deps: %s\n' "$*"; }

missing_packages() {
  local p status
  for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == installed ]] || printf '%s\n' "$p"
  done
}

need_root() {
  if [[ $(id -u) -ne 0 ]]; then
    log "ERROR: $1 needs root; run this script as root" >&2
    exit 1
  fi
}

mapfile -t missing < <(missing_packages)
if ((${#missing[@]})); then
  need_root "installing ${missing[*]}"
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    "${PACKAGES[@]}"
  mapfile -t missing < <(missing_packages)
  if ((${#missing[@]})); then
    log "ERROR: still missing after apt-get: ${missing[*]}" >&2
    exit 1
  fi
else
  log "all ${#PACKAGES[@]} packages present"
fi

# `locale -a` spells the generated UTF-8 locales as xx_YY.utf8.
missing_locales() {
  local have l
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')
  for l in "${LOCALES[@]}"; do
    grep -qx "$(tr '[:upper:]' '[:lower:]' <<<"$l").utf8" <<<"$have" || printf '%s\n' "$l"
  done
}

mapfile -t missing < <(missing_locales)
if ((${#missing[@]})); then
  need_root "generating the locales ${missing[*]}"
  log "generating locales: ${missing[*]}"
  touch /etc/locale.gen
  for l in "${LOCALES[@]}"; do
    entry="$l.UTF-8 UTF-8"
    if grep -qE "^[[:space:]]*$l\.UTF-8[[:space:]]+UTF-8[[:space:]]*$" /etc/locale.gen; then
      continue
    elif grep -qE "^[[:space:]]*#[[:space:]]*$l\.UTF-8[[:space:]]+UTF-8[[:space:]]*$" /etc/locale.gen; then
      sed -i -E "s/^[[:space:]]*#[[:space:]]*($l\.UTF-8[[:space:]]+UTF-8)[[:space:]]*$/\1/" /etc/locale.gen
    else
      printf '%s\n' "$entry" >>/etc/locale.gen
    fi
  done
  locale-gen
  mapfile -t missing < <(missing_locales)
  if ((${#missing[@]})); then
    log "ERROR: locales still missing after locale-gen: ${missing[*]}" >&2
    exit 1
  fi
else
  log "all ${#LOCALES[@]} time locales present"
fi
