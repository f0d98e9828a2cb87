#!/usr/bin/env bash
# Refuses code that runs against the layering:
# - a folder may include its own headers and those of the folders before it
#   in the list below, never of one after it;
# - the simulator speaks the codec, never the client's device layer;
# - model/ holds rules and shapes: it drives no device;
# - the front ends (ui/, apps/) reach the device only through the session's
#   operations: they name no device object, connection or raw action, and
#   include from device/, transport/ and protocols/ only value types and the
#   port list, and nothing of session/'s internal doors.
# Prints each offending line; exit 1 when there is one.
#   check_layers.sh [ROOT]   ROOT: the source tree (default: this repository)
set -u
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2
layers=(values common codec image transport protocols device parsinfo model sim session report ui apps)
bad=0
report() {
  if [ -n "$1" ]; then
    echo "$1"
    bad=1
  fi
}
sources() { grep -rnE "$1" "${@:2}" --include='*.h' --include='*.cpp' 2>/dev/null; }

for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  [ -d "$layer" ] || continue
  above=("${layers[@]:$((i + 1))}")
  [ ${#above[@]} -eq 0 ] && continue
  report "$(sources "#include \"($(IFS='|'; echo "${above[*]}"))/" "$layer")"
done

# The simulator is a second, independent peer.
report "$(sources '#include "(transport|protocols|device|parsinfo|model)/' sim)"

# model/ drives no device: the device object, its driver and the connection
# belong to the session's use cases.
report "$(sources '#include "device/(device|driver|connection)\.h"' model)"

# The front ends' doors: value types, the port list and the port errors' words only.
allowed='device/(cmd_device|fuel_info)\.h|transport/(enum_com_ports|port_error)\.h'
front=(ui apps)
report "$(sources '#include "(device|transport|protocols)/' "${front[@]}" | grep -vE "#include \"($allowed)\"")"
report "$(sources '#include "session/(session_internal|save_image_chain|compare_image_chain|snapshot_chain)\.h"' "${front[@]}")"
# Names that only the session's use cases may use (comments aside).
names='\b(TDev740|TConnection|TAction|TCompleteEvent|TSessionInternal|HoldChannel|HoldCanal|ReleaseCanal|ReleaseChannel|DeviceOf|ConnectionOf|RunAction)\b|\b(Device|Connection)\(\)'
report "$(sources "$names" "${front[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')"

[ $bad -eq 0 ] && echo "layering: no include runs against it"
exit $bad
