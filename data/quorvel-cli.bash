# SPDX-License-Identifier: MIT
# bash completion for quorvel-cli. The sub-commands and their options are asked of
# quorvel-cli itself (its --help texts), so a new sub-command completes at once.
# Only --help is ever run: --help wins over every other argument, so completing never
# sends a command or writes a file.

_quorvel_cli() {
  local cur prev program=${COMP_WORDS[0]}
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}

  if ((COMP_CWORD == 1)); then
    local commands
    commands=$("$program" --help 2>/dev/null | sed -n 's/^  quorvel-cli \([a-z][a-z0-9-]*\).*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  case $prev in
    --device | --printer | --dgi-printer)
      # A device node, or the start of a network address (tcp://HOST:PORT, rfc2217://HOST:PORT).
      mapfile -t COMPREPLY < <(compgen -f -- "${cur:-/dev/}"; compgen -W "tcp:// socket:// rfc2217://" -- "$cur")
      return
      ;;
    --fail-on)
      mapfile -t COMPREPLY < <(compgen -W "outcome return-code status answer missing slower faster none" -- "$cur")
      return
      ;;
    --alpha | --min-change | --min-change-ms | --ignore)
      return
      ;;
    --port | --dgi-port)
      mapfile -t COMPREPLY < <(compgen -W "Com1 Com2 Com3 Com4 Com5 Com6 Com7 Com8 Com9 Com10 Com11 Com12 Com13 Com14 Com15 Com16 USB" -- "$cur"; compgen -f -- "${cur:-/dev/}")
      return
      ;;
    --junit | --tap | --html | --events | --link | --dgi-link | --plan | --pcap | -o | --output)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --json)
      # A file for run's and compare's reports; monitor's --json is a flag.
      if [[ ${COMP_WORDS[1]} == run || ${COMP_WORDS[1]} == compare ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      ;;
    --var | --lost-after | --duration)
      return
      ;;
    --until)
      compopt -o nospace 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -W "text= fiscal= printer= rc= field:" -- "$cur")
      return
      ;;
    --baud)
      mapfile -t COMPREPLY < <(compgen -W "1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur")
      return
      ;;
    --protocol)
      mapfile -t COMPREPLY < <(compgen -W "compatible extended" -- "$cur")
      return
      ;;
    --file)
      mapfile -t COMPREPLY < <(compgen -f -X '!*.qvl' -- "$cur"; compgen -d -- "$cur")
      return
      ;;
  esac

  # quorvel-cli edit FILE FAMILY VERB ...: the families and verbs its help lists.
  if [[ ${COMP_WORDS[1]} == edit ]] && ((COMP_CWORD == 3 || COMP_CWORD == 4)); then
    local words
    if ((COMP_CWORD == 3)); then
      words=$("$program" edit --help 2>/dev/null | sed -n 's/^  quorvel-cli edit FILE \([a-z-]*\) .*/\1/p' | sort -u)
    else
      words=$("$program" edit --help 2>/dev/null |
        sed -n "s/^  quorvel-cli edit FILE ${COMP_WORDS[3]//[^a-z-]/} \([a-z-]*\).*/\1/p")
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return
  fi

  if [[ $cur == -* ]]; then
    local help_words=("${COMP_WORDS[1]}")
    # An edit verb has options of its own.
    [[ ${COMP_WORDS[1]} == edit ]] && ((COMP_CWORD >= 5)) && help_words+=("${COMP_WORDS[@]:2:3}")
    # Options from the usage lines and the option lines only: the prose around them
    # may name another sub-command's option.
    local options
    options=$("$program" "${help_words[@]}" --help 2>/dev/null | grep -E -- '^([Uu]sage:| +quorvel-cli | +-)' |
      grep -o -- '--[a-z][a-z-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # Files for the positional arguments (a terminal file, a folder on the way to one;
  # a plan for run; a JSON run report for compare).
  if [[ ${COMP_WORDS[1]} == run ]]; then
    mapfile -t COMPREPLY < <(compgen -f -X '!*.y*ml' -- "$cur"; compgen -d -- "$cur")
    return
  fi
  if [[ ${COMP_WORDS[1]} == compare ]]; then
    mapfile -t COMPREPLY < <(compgen -f -X '!*.json' -- "$cur"; compgen -d -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _quorvel_cli quorvel-cli
