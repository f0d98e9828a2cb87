#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Idempotent and silent when everything is already there. Run as root.
#   --windows   also what the Windows suite needs (./test.sh asks for it;
#               ./run.sh does not)
set -euo pipefail

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config
  # a compiler cache: the test command builds five configurations
  ccache
  # libraries: XML documents, MD5 signatures of device images, the compiled-in database
  libpugixml-dev libssl-dev zlib1g-dev
  # database updates: HTTP and ZIP archives
  libcurl4-openssl-dev libzip-dev
  # the journal of changes made to devices
  libsqlite3-dev
  # the company's record: libpq, and the PostgreSQL server its tests start
  libpq-dev postgresql
  # JSON output of the command line tool
  nlohmann-json3-dev
  # the command line parser of the command line tool
  libcli11-dev
  # the desktop program: Qt 6 Widgets and SVG icons, and a font so that
  # offscreen screens (tests, screenshot tour) have text
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  # Qt's own buttons and dialogs in Russian
  qt6-translations-l10n
  # the service report's tests read its PDF: text, fonts, pages as pictures
  poppler-utils
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # locale sources, so tests can check that a decimal-comma locale changes nothing
  locales
  # the Debian package: its dependencies, the checks of the desktop entry,
  # the AppStream metainfo and of the package itself
  dpkg-dev file desktop-file-utils appstream lintian
)

# The Windows suite: the mingw-w64 cross compiler with POSIX threads,
# GoogleTest's sources to build for it, and wine to run it. The Win32 check
# of every source uses the same compiler with the headers of the libraries
# above, and script(1) (bsdutils, always there) for a run on a console.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine64 wine)
if [ "${1:-}" = "--windows" ]; then
  PACKAGES+=("${WINDOWS_PACKAGES[@]}")
fi

# Tests check that a decimal-comma locale changes nothing; give the system one.
has_ru_locale() { locale -a 2>/dev/null | grep -qiE '^ru_RU\.utf-?8$'; }
provide_ru_locale() {
  has_ru_locale && return 0
  [ "$(id -u)" -eq 0 ] || return 0  # the tests then build a private copy
  [ -f /etc/locale.gen ] || return 0
  sed -i -E 's/^#[[:space:]]*(ru_RU\.UTF-8[[:space:]]+UTF-8)/\1/' /etc/locale.gen
  grep -qE '^ru_RU\.UTF-8[[:space:]]+UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  provide_ru_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Не хватает пакетов: ${missing[*]}. Установите их (apt-get install) или запустите скрипт от root." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
provide_ru_locale
