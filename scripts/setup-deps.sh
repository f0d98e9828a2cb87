#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Idempotent and silent when everything is already there. Run as root.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config
  # libraries: XML documents, MD5 signatures of device images, the compiled-in database
  libpugixml-dev libssl-dev zlib1g-dev
  # database updates: HTTP and ZIP archives
  libcurl4-openssl-dev libzip-dev
  # JSON output of the command line tool
  nlohmann-json3-dev
  # the desktop program: Qt 6 Widgets and SVG icons, and a font so that
  # offscreen screens (tests, screenshot tour) have text
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # locale sources, so tests can check that a decimal-comma locale changes nothing
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Не хватает пакетов: ${missing[*]}. Установите их (apt-get install) или запустите скрипт от root." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
