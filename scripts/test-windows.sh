#!/usr/bin/env bash
# Runs the Windows suite under wine against the simulator: starts orvex-sim on
# a pseudo-terminal, links wine's COM1 to that terminal and runs the suite.
# Every wait is bounded; a failure says which step failed.
#   scripts/test-windows.sh [ORVEX_SIM] [TEST_WINDOWS_EXE] [GTEST ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

SIM="${1:-build/release/apps/orvex-sim}"
EXE="${2:-build/mingw/tests/windows/test_windows.exe}"
shift $(( $# < 2 ? $# : 2 ))
# The simulated device the suite expects (tests/windows/line_under_test.h).
DEVICE_ID=123456
ADMIN_PASSWORD=777

# A prefix of its own, made without a display and without asking anything.
export WINEPREFIX="${KELMAR_WINEPREFIX:-$PWD/build/wine}"
export WINEDEBUG=-all
export DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() { echo "test-windows: $*" >&2; exit 1; }
[ -x "$SIM" ] || fail "нет имитатора $SIM (сначала соберите release)"
[ -f "$EXE" ] || fail "нет набора тестов $EXE (сначала соберите пресет mingw)"
command -v wine >/dev/null || fail "wine не установлен (scripts/setup-deps.sh --windows)"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1 || fail "не удалось создать префикс wine в $WINEPREFIX"
fi

coproc SIMPROC { exec "$SIM" --id "$DEVICE_ID" --admin-password "$ADMIN_PASSWORD"; }
SIM_PID=$SIMPROC_PID
cleanup() {
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
# The simulator's first line is its terminal, printed once it serves it.
PTY=""
read -r -t 10 -u "${SIMPROC[0]}" PTY || true
[ -n "$PTY" ] && [ -e "$PTY" ] || fail "имитатор не сообщил свой терминал"

# wine's mount manager makes COM1 from this key when wine starts (and would
# put a real ttyS in its place otherwise); the link is the same, made now.
timeout 120 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$PTY" /f >/dev/null 2>&1 ||
  fail "не удалось связать COM1 с $PTY"
timeout 60 wineserver -k >/dev/null 2>&1 || true
ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com1"
# The server for the suite, with its own chatter (a dump of its objects when
# stopped) kept out of the suite's output.
timeout 60 wineserver -p 5 2>>"$WINEPREFIX/wineserver.log" || fail "wineserver не запустился"

echo "test-windows: COM1 -> $PTY, $EXE"
KELMAR_TEST_PORT=COM1 KELMAR_TEST_DEVICE_ID="$DEVICE_ID" KELMAR_TEST_ADMIN_PASSWORD="$ADMIN_PASSWORD" \
  timeout 600 wine "$EXE" --gtest_color=no "$@"

# Console events (Ctrl+C) need a console, which wine gives only a program on
# a terminal: the stop-request tests once more under one, where they may not
# be skipped. The terminal's cursor codes are taken out of the log.
echo "test-windows: stop requests on a console"
LOG="$WINEPREFIX/console-tests.log"
plain() { sed -E 's/\x1b\[[0-9]*C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$LOG"; }
if ! KELMAR_TEST_CONSOLE=1 timeout 120 script -qec \
    "wine $(printf %q "$EXE") --gtest_filter='PlatformStop.*' --gtest_color=no" /dev/null >"$LOG" 2>&1; then
  plain >&2
  fail "тесты запросов остановки на консоли не прошли"
fi
plain | grep -E '^\[  (PASSED|SKIPPED) ' || true
