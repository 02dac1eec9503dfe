#!/usr/bin/env bash
# The manual pages say what --help says. For each program: the long options its --help names are
# the ones its page names under OPTIONS; for a program with sub-commands (bexo-tag), every
# sub-command its --help lists has a section "## NAME" under SUB-COMMANDS naming the options that
# "PROGRAM NAME --help" names, and no others. --version prints the project's version, and the
# built page renders without a warning.
# Usage: manpages.sh VERSION PROGRAM PAGE.scd PAGE.1.gz [PROGRAM PAGE.scd PAGE.1.gz]...
set -uo pipefail

version=$1
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The long options a text names, one a line; --help is left out, as every command takes it.
options() { grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' | sort -u; }

# The text of a section of an scdoc page, "# NAME" (LEVEL #) or "## NAME" (LEVEL ##), up to the next
# heading of the same or a higher level; scdoc comments (";") left out.
section() { # PAGE LEVEL NAME
  awk -v want="$2 $3" -v level="${#2}" '
    /^;/ { next }
    /^#+ / { n = index($0, " ") - 1; if (inside && n <= level) inside = 0; if ($0 == want) { inside = 1; found = 1; next } }
    inside { print }
    END { exit found ? 0 : 1 }' "$1"
}

# Reports the options one side names and the other does not.
compare() { # WHAT HELP-TEXT PAGE-TEXT PAGE-PLACE
  local missing extra
  missing=$(comm -23 <(options <<<"$2") <(options <<<"$3") | tr '\n' ' ')
  extra=$(comm -13 <(options <<<"$2") <(options <<<"$3") | tr '\n' ' ')
  [[ -z $missing ]] || fail "$1 --help names ${missing}but $4 does not"
  [[ -z $extra ]] || fail "$4 names ${extra}but $1 --help does not"
}

while (($# >= 3)); do
  prog=$1 page=$2 built=$3
  shift 3
  name=$(basename "$prog")
  pagename=$(basename "$page")

  out=$("$prog" --version)
  rc=$?
  [[ $rc == 0 && $out == "$name $version" ]] || fail "$name --version printed '$out' (exit $rc), not '$name $version'"

  help=$("$prog" --help) || fail "$name --help exited $?"
  opts=$(section "$page" "#" OPTIONS) || fail "$pagename has no section '# OPTIONS'"
  compare "$name" "$help" "$opts" "$pagename's OPTIONS"

  subs=$(sed -n '/^Sub-commands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p' <<<"$help")
  if [[ -n $subs ]]; then
    listed=$(section "$page" "#" SUB-COMMANDS | sed -n 's/^## //p')
    for sub in $subs; do
      subhelp=$("$prog" "$sub" --help) || fail "$name $sub --help exited $?"
      if text=$(section "$page" "##" "$sub"); then
        compare "$name $sub" "$subhelp" "$text" "$pagename's section '## $sub'"
      else
        fail "$name --help lists the sub-command $sub, but $pagename has no section '## $sub' under SUB-COMMANDS"
      fi
    done
    for sub in $listed; do
      grep -qx -- "$sub" <<<"$subs" || fail "$pagename describes a sub-command $sub that $name --help does not list"
    done
  fi

  # groff's warnings (a bad macro, a line that cannot be broken) come on standard error.
  warnings=$(MANWIDTH=80 man --warnings -l "$built" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l $(basename "$built") warns: $warnings"
  MANWIDTH=80 man -l "$built" 2>/dev/null | grep -q '^NAME' || fail "man -l $(basename "$built") renders no NAME section"
done

((failures == 0)) && echo "manual pages and --help agree"
((failures == 0))
