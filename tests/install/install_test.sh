#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs
# from another folder: they must work from there and must not look anything
# up in the build folder.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# Stripped, as the package installs them.
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for f in bin/kelmar740-cli bin/orvex-sim share/kelmar740/ParsInfo.xml \
         share/bash-completion/completions/kelmar740-cli \
         share/man/man1/kelmar740-cli.1.gz share/man/man1/orvex-sim.1.gz \
         share/doc/kelmar740/changelog.gz share/doc/kelmar740/copyright share/doc/kelmar740/README.md \
         share/lintian/overrides/kelmar740; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
# The command line tool's page: every command of its help, the sections a
# user looks for, in Russian only, and roff that man reads without a warning.
page=$prefix/share/man/man1/kelmar740-cli.1.gz
text=$(zcat "$page")
for section in ИМЯ ОБЗОР ОПИСАНИЕ ПАРАМЕТРЫ КОМАНДЫ "СТАТУС ВЫХОДА" ОКРУЖЕНИЕ ФАЙЛЫ ПРИМЕРЫ; do
  grep -qx "\.SH \"\?$section\"\?" <<<"$text" || fail "kelmar740-cli.1 has no section $section"
done
if grep -E '^\.SH [A-Z]' <<<"$text" >/dev/null; then fail "kelmar740-cli.1 has an English section"; fi
for command in $("$prefix/bin/kelmar740-cli" --help | sed -n '/^Команды:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
  grep -qF ".SS ${command//-/\\-}" <<<"$text" || fail "kelmar740-cli.1 does not describe $command"
done
for variable in KELMAR_PORT KELMAR_PASSWORD KELMAR_ADJ_PASSWORD; do
  grep -q "$variable" <<<"$text" || fail "kelmar740-cli.1 does not name $variable"
done
if command -v man >/dev/null; then
  for p in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$p" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $(basename "$p"): $warnings"
  done
fi
if [ -e "$build/apps/kelmar740" ]; then
  for f in bin/kelmar740 share/applications/kelmar740.desktop share/icons/hicolor/scalable/apps/kelmar740.svg \
           share/metainfo/ru.orvex.kelmar740.metainfo.xml share/man/man1/kelmar740.1.gz; do
    [ -e "$prefix/$f" ] || fail "$f was not installed"
  done
fi
# Nothing installed names the build folder (a run path, a data path).
if grep -rlF "$build" "$prefix" >/dev/null; then
  fail "installed files name the build folder: $(grep -rlF "$build" "$prefix" | tr '\n' ' ')"
fi

installed=$(cd "$prefix" && find . | sort)
cd "$work"
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
"$prefix/bin/kelmar740-cli" --version | grep -q '^kelmar740-cli ' || fail "kelmar740-cli --version"
out=$("$prefix/bin/kelmar740-cli" -p demo identify) || fail "kelmar740-cli -p demo identify: $out"
echo "$out" | grep -q 1638 || fail "identify did not name the demo device: $out"
"$prefix/bin/orvex-sim" --version | grep -q '^orvex-sim ' || fail "orvex-sim --version"
if [ -e "$prefix/bin/kelmar740" ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kelmar740" --version | grep -q '^kelmar740 ' \
    || fail "kelmar740 --version without a display"
fi
# An installed program never writes beside itself: its folder belongs to the system.
[ "$(cd "$prefix" && find . | sort)" = "$installed" ] || fail "the programs wrote into the installation"
echo "install test: passed"
