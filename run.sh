#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
# Until the GUI exists the command line tool is what there is to start.
exec build/release/apps/kelmar740-cli --help
