#!/usr/bin/env bash
# Checks a built package as Debian checks its own: lintian with every tag,
# pedantic ones included, run as a user other than root (as lintian wants).
# Nothing but the package's stated overrides may remain.
# Usage: scripts/lint-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/"
chmod 755 "$work"
chmod 644 "$work/$(basename "$deb")"
run=(lintian -I --pedantic --no-cfg "$work/$(basename "$deb")")
cd "$work"
if [ "$(id -u)" -eq 0 ]; then
  # The unprivileged user, in a home it may write into.
  chown nobody "$work"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" "${run[@]}" 2>&1) || true
else
  out=$("${run[@]}" 2>&1) || true
fi
if [ -n "$out" ]; then
  echo "$out"
  echo "lintian: the package has findings" >&2
  exit 1
fi
echo "lintian: $(basename "$deb") passed"
