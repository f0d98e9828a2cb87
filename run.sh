#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Нет графического дисплея. Запустите программу на рабочем столе, или задайте" >&2
  echo "QT_QPA_PLATFORM=offscreen (окно не будет видно), или пользуйтесь командной строкой:" >&2
  echo "  build/release/apps/kelmar740-cli --help" >&2
  exit 1
fi
exec build/release/apps/kelmar740
