#!/usr/bin/env bash
# The bash completion of bexo-tag: registered for the command, and its function completes
# sub-commands, verbs, options, --tag values and file names.
# Usage: completion.sh COMPLETION-FILE BEXO-TAG
set -uo pipefail

completion=$(realpath "$1")
PATH="$(dirname "$(realpath "$2")"):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir Music
touch "song one.mp3" song2.flac

# shellcheck source=/dev/null
source "$completion"
complete -p bexo-tag | grep -q -- '-F _bexo_tag' || {
  echo "FAIL: sourcing $completion registers no completion for bexo-tag" >&2
  exit 1
}

failures=0
# The command line up to the cursor (a trailing blank starts a new, empty word) => the words
# offered, sorted and joined by "|".
while IFS= read -r line; do
  [[ -z $line ]] && continue
  typed=${line%% => *}
  want=${line#* => }
  read -ra COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$typed
  COMP_POINT=${#typed}
  COMPREPLY=()
  _bexo_tag
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$typed<TAB>' offers '$got', not '$want'" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
bexo-tag ed => edit|editor
bexo-tag editor  => fields|save
bexo-tag editor save --lock- => --lock-all
bexo-tag edit --ta => --tag
bexo-tag --ver => --version
bexo-tag edit --tag  => ape|flac|id3v1|id3v2|mp4|ogg|wav|wma
bexo-tag picture add cover.jpg --tag id => id3v1|id3v2
bexo-tag picture  => add|export|remove
bexo-tag frames  => Music|delete|dump|song one.mp3|song2.flac
bexo-tag frames dump 2 so => song one.mp3|song2.flac
bexo-tag picture add --d => --description|--dry-run
bexo-tag show so => song one.mp3|song2.flac
bexo-tag edit --set TITLE=x --dry-run so => song one.mp3|song2.flac
bexo-tag settings --add-folder  => Music
bexo-tag list --ini song2 => song2.flac
bexo-tag picture add x.jpg --type  => 
bexo-tag edit --set  => 
bexo-tag ren => rename
bexo-tag ba => batch-edit
bexo-tag batch-edit --d => --dry-run
bexo-tag rename --if => --if-exists
bexo-tag rename --pad  => 2|3|none
bexo-tag rename --if-exists  => number|skip
bexo-tag rename --preset 4 --name  => 
bexo-tag rename --dry-run so => song one.mp3|song2.flac
CASES

((failures == 0)) && echo "bash completion of bexo-tag works"
((failures == 0))
