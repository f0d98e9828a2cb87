# bash completion for kelmar740-cli: commands, their options, and the port
# list for -p/--port (asked from the tool itself, so it is always current).
_kelmar740_cli() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local general="-p --port -t --timeout --password --adj-password --over288 --master-key --log --json --stay -h --help --version"
  local commands="ports identify config config-write sopr show params backup restore diff set reg-read reg-write status dose fuel fill term text passwd journal report company snapshot"

  # After an option that takes a value: the value, never the option list.
  case $prev in
    -p|--port)
      COMPREPLY=($(compgen -W "$("${words[0]}" ports 2>/dev/null)" -- "$cur"))
      return ;;
    --log)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -o)
      COMPREPLY=($(compgen -f -X '!*.pdf' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    --image)
      COMPREPLY=($(compgen -f -X '!*.dev' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    -t|--timeout|--password|--adj-password|--master-key|--side|--nozzle|--index|--code|--liters|--kg|--rub|\
    --price|--density|--blink|--id|--since|--until|--station|--technician|--keep-snapshots)
      return ;;
  esac

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -p|--port|-t|--timeout|--password|--adj-password|--master-key|--log) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  local own=""
  case $command in
    "") COMPREPLY=($(compgen -W "$commands $general" -- "$cur")); return ;;
    show|backup|restore|diff|config-write)
      if [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -f -X '!*.dev' -- "$cur") $(compgen -d -- "$cur"))
        return
      fi
      [[ $command == restore || $command == config-write ]] && own="--no-snapshot --keep-snapshots --other-device"
      [[ $command == restore ]] && own+=" --all" ;;
    journal) own="--id --since --all --demo --to --from --technician" ;;
    company) own="--prefix" ;;
    snapshot) own="--from --id --latest --file -o" ;;
    report) own="--id --since --until -o --station --technician --image --from" ;;
    params) own="--code" ;;
    set) own="--side --nozzle --index" ;;
    status) own="--side" ;;
    fuel) own="--side start stop refill finish block unblock" ;;
    dose|fill) own="--side --nozzle --liters --kg --rub --price --density --full-tank" ;;
    text) own="--blink" ;;
  esac
  # Of the general options only --json acts on a command without a device.
  case $command in
    ports|show|journal|report|company|snapshot) general="--json -h --help" ;;
  esac
  COMPREPLY=($(compgen -W "$own $general" -- "$cur"))
}
complete -F _kelmar740_cli kelmar740-cli
