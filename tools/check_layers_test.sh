#!/usr/bin/env bash
# The layering check's own test: the tree as it is passes, and each probe
# (a front-end file that reaches for the device, a model unit that drives
# it, an include running upwards) placed into a copy of the tree fails the
# check, which names the probe.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in values common codec image transport protocols device parsinfo model sim session report ui apps; do
  [ -d "$here/$d" ] && cp -r "$here/$d" "$work/"
done
failed=0
check() { bash "$here/tools/check_layers.sh" "$work"; }

if ! out=$(check); then
  echo "the tree itself fails the check:"
  echo "$out"
  failed=1
fi

# path | content
probes=(
  'ui/pages/probe_page.cpp|void Probe(kelmar::ui::TSessionAdapter& s) { s.Service().Device().ReadConfig({}); }'
  'apps/cli/probe_cli.cpp|void Probe(kelmar::TServiceSession& s) { auto& c = s.Connection(); (void)c; }'
  'apps/cli/probe_include.cpp|#include "device/device.h"'
  'ui/dialogs/probe_internal.cpp|#include "session/session_internal.h"'
  'ui/probe_hold.cpp|void Probe(kelmar::TServiceSession& s) { HoldChannel(s, {}); }'
  'ui/probe_action.h|class TAction;'
  'apps/probe_transport.cpp|#include "transport/canal.h"'
  'model/probe_model.cpp|#include "device/connection.h"'
  'device/probe_up.cpp|#include "session/service_session.h"'
  'sim/probe_sim.cpp|#include "device/action.h"'
)
for p in "${probes[@]}"; do
  path=${p%%|*}
  printf '%s\n' "${p#*|}" >"$work/$path"
  if out=$(check); then
    echo "probe not refused: $path"
    failed=1
  elif ! grep -q "^$path:" <<<"$out"; then
    echo "probe refused without being named: $path"
    echo "$out"
    failed=1
  fi
  rm -f "$work/$path"
done
# A comment may name what code may not.
printf '%s\n' '// Pages never call Device() nor hold a TConnection.' >"$work/ui/probe_comment.cpp"
if ! out=$(check); then
  echo "a comment was refused:"
  echo "$out"
  failed=1
fi
[ $failed -eq 0 ] && echo "layering check: every probe refused"
exit $failed
