# bash completion for brelvane-resize
_brelvane_resize() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --window | --restore) return 0 ;;  # a window id or a state line: nothing to offer
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--window --active --pick --restore --help' -- "$cur"))
    return 0
  fi
  # The size comes first; the list's standard sizes are offered for it.
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --restore | --help) return 0 ;;
      [0-9]*x[0-9]*) return 0 ;;
    esac
  done
  COMPREPLY=($(compgen -W '640x480 800x600 1024x768 1152x864 1280x1024 1600x1200' -- "$cur"))
}
complete -F _brelvane_resize brelvane-resize
