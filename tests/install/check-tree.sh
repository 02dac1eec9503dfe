#!/usr/bin/env bash
# What an installation holds: exactly the files below, the desktop entry and the AppStream metadata
# valid, the icon sizes right, the programs running, and the version the project's everywhere.
# Usage: check-tree.sh PREFIX VERSION                 (an installed tree: PREFIX/bin, PREFIX/share)
#        check-tree.sh --install BUILD-DIR VERSION    (installs BUILD-DIR into a scratch prefix first)
set -uo pipefail

if [[ $1 == --install ]]; then
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$2" --prefix "$prefix" >/dev/null || exit 1
  version=$3
else
  prefix=$1
  version=$2
fi
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

app=org.bexo.Bexo
expected="bin/bexo
bin/bexo-tag
share/applications/$app.desktop
share/bash-completion/completions/bexo-tag
share/doc/bexo/changelog.gz
share/doc/bexo/copyright
share/icons/hicolor/128x128/apps/$app.png
share/icons/hicolor/256x256/apps/$app.png
share/icons/hicolor/48x48/apps/$app.png
share/icons/hicolor/scalable/apps/$app.svg
share/man/man1/bexo-tag.1.gz
share/man/man1/bexo.1.gz
share/metainfo/$app.metainfo.xml"
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
missing=$(LC_ALL=C comm -23 <(LC_ALL=C sort <<<"$expected") <(echo "$installed") | tr '\n' ' ')
extra=$(LC_ALL=C comm -13 <(LC_ALL=C sort <<<"$expected") <(echo "$installed") | tr '\n' ' ')
[[ -z $missing ]] || fail "not installed: $missing"
[[ -z $extra ]] || fail "installed but not expected: $extra"

for p in bexo bexo-tag; do
  out=$("$prefix/bin/$p" --version)
  [[ $out == "$p $version" ]] || fail "installed $p --version printed '$out', not '$p $version'"
done

desktop=$prefix/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate --no-net rejects $app.metainfo.xml: $(appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" 2>&1)"
[[ $(sed -n 's/^Icon=//p' "$desktop") == "$app" ]] || fail "$app.desktop does not name the icon $app"
[[ $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop") == bexo ]] || fail "$app.desktop does not start bexo"
# The class Qt gives the main window on X11 is the application name the program sets.
[[ $(sed -n 's/^StartupWMClass=//p' "$desktop") == BEXO ]] || fail "StartupWMClass is not the window's class BEXO"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$prefix/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo's launchable is not $app.desktop"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 48 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png
  [[ -f $png ]] || continue
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [[ $dims == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $dims"
done

# A new version is named in the newest release of the metainfo and the newest changelog entry.
release=$(grep -om1 '<release version="[^"]*"' "$prefix/share/metainfo/$app.metainfo.xml" | cut -d'"' -f2)
[[ $release == "$version" ]] || fail "the metainfo's newest release is '$release', not $version"
entry=$(zcat "$prefix/share/doc/bexo/changelog.gz" | sed -n '1s/^bexo (\([^)]*\)).*/\1/p')
[[ $entry == "$version" ]] || fail "the changelog's newest entry is '$entry', not $version"

((failures == 0)) && echo "the installed tree holds every file, valid"
((failures == 0))
