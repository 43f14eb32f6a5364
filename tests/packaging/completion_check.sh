#!/bin/bash
# completion_check.sh FILE...            loads these completion scripts
# completion_check.sh --installed PREFIX  lets bash-completion find them under PREFIX/share
# Then completes a table of command lines and compares the offers with the expected ones.
set -u
if [[ $1 == --installed ]]; then
  main=/usr/share/bash-completion/bash_completion
  [[ -r $main ]] || { echo "bash-completion is not installed" >&2; exit 1; }
  export XDG_DATA_DIRS=$2/share
  # shellcheck disable=SC1090
  source "$main"
  loader=$(complete -p -D 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [[ -n $loader ]] || { echo "bash-completion set no loader" >&2; exit 1; }
  for tool in brelvane-resize brelvane-reg; do
    complete -p "$tool" >/dev/null 2>&1 && { echo "$tool: completion there before loading"; exit 1; }
    "$loader" "$tool" "" "$tool"  # what bash does on the first Tab after the command
  done
else
  for file in "$@"; do
    # shellcheck disable=SC1090
    source "$file" || { echo "$file does not load" >&2; exit 1; }
  done
fi

failures=0
# complete "EXPECTED OFFERS" WORD... : the last word is the one being completed.
complete_case() {
  local expected=$1
  shift
  local spec function
  spec=$(complete -p "$1" 2>/dev/null) || { echo "FAIL: no completion for $1"; ((failures++)); return; }
  function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$spec")
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ *$//')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$*': offered '$got', expected '$expected'"
    ((failures++))
  fi
}

sizes='1024x768 1152x864 1280x1024 1600x1200 640x480 800x600'
complete_case "$sizes" brelvane-resize ''
complete_case '1024x768 1152x864 1280x1024 1600x1200' brelvane-resize 1
complete_case '--active --help --pick --restore --window' brelvane-resize --
complete_case '--window' brelvane-resize --w
complete_case '' brelvane-resize 800x600 ''
complete_case '--active --help --pick --restore --window' brelvane-resize 800x600 -
complete_case '' brelvane-resize --window ''
complete_case '' brelvane-resize --restore ''
complete_case "$sizes" brelvane-resize --active ''

complete_case 'delete export import set' brelvane-reg ''
complete_case 'export' brelvane-reg ex
complete_case '--utf16 HKCU HKLM' brelvane-reg export ''
complete_case 'HKCU HKLM' brelvane-reg export --utf16 ''
complete_case '' brelvane-reg export HKCU ''
complete_case 'HKCU HKLM' brelvane-reg set ''
complete_case '' brelvane-reg set HKCU ''
complete_case 'binary dword expand_sz sz' brelvane-reg set HKLM Software Name ''
complete_case 'dword' brelvane-reg set Software Name d
complete_case '' brelvane-reg set Software Name sz ''
complete_case 'HKCU HKLM' brelvane-reg delete ''
complete_case '' brelvane-reg delete HKCU Software ''

# import takes a file name.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/settings.reg" "$dir/other.txt"
cd "$dir" || exit 1
complete_case 'settings.reg' brelvane-reg import s
complete_case '' brelvane-reg import settings.reg ''

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "every completion case passed"
