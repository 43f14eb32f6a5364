# bash completion for brelvane-reg
_brelvane_reg() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W 'export import set delete' -- "$cur"))
    return 0
  fi
  local command=${COMP_WORDS[1]}
  # n counts the words after the command other than the root and export's --utf16, which
  # only come first.
  local i n=0 root='' utf16=''
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]^^} in
      HKCU | HKLM | HKEY_CURRENT_USER | HKEY_LOCAL_MACHINE)
        [[ $n == 0 && -z $root ]] && { root=1; continue; } ;;
      --UTF16)
        [[ $command == export && $n == 0 && -z $root$utf16 ]] && { utf16=1; continue; } ;;
    esac
    ((n++))
  done
  local words=''
  case $command in
    import)
      if ((n == 0)); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      return 0
      ;;
    export)
      [[ $n == 0 && -z $root$utf16 ]] && words='--utf16'
      [[ $n == 0 && -z $root ]] && words="$words HKCU HKLM"
      ;;
    set)  # [root] KEY NAME TYPE DATA
      [[ $n == 0 && -z $root ]] && words='HKCU HKLM'
      ((n == 2)) && words='sz expand_sz dword binary'
      ;;
    delete)
      [[ $n == 0 && -z $root ]] && words='HKCU HKLM'
      ;;
  esac
  [[ -n $words ]] && COMPREPLY=($(compgen -W "$words" -- "$cur"))
  return 0
}
complete -F _brelvane_reg brelvane-reg
