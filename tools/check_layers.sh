#!/usr/bin/env bash
# Refuses an include that runs against the layering: a folder may include
# its own headers and those of the folders before it in this list, never of
# one after it. Prints each offending line; exit 1 when there is one.
set -u
cd "$(dirname "$0")/.."
layers=(values common codec image transport protocols device parsinfo model sim session report ui apps)
bad=0
for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  [ -d "$layer" ] || continue
  above=("${layers[@]:$((i + 1))}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern="#include \"($(IFS='|'; echo "${above[*]}"))/"
  hits=$(grep -rnE "$pattern" "$layer" --include='*.h' --include='*.cpp' || true)
  if [ -n "$hits" ]; then
    echo "$hits"
    bad=1
  fi
done
# The simulator is a second, independent peer: it speaks the codec, never
# the client's protocol objects or device layer.
hits=$(grep -rnE '#include "(transport|protocols|device|parsinfo|model)/' sim --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "$hits"
  bad=1
fi
# Pages and dialogs reach the device only through the session's operations.
hits=$(grep -rnE '#include "(transport|device)/' ui/pages ui/dialogs --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "$hits"
  bad=1
fi
[ $bad -eq 0 ] && echo "layering: no include runs against it"
exit $bad
