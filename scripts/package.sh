#!/usr/bin/env bash
# Builds the Debian package bexo_VERSION_ARCH.deb with CPack; with --check, inspects it.
# Usage: scripts/package.sh [--build-dir DIR] [--check]
#   Without --build-dir the release preset is configured and built (build/release) and packaged.
#   --build-dir DIR packages a tree that is already built instead: CI packages its dev build, whose
#   programs are the release's files compiled at -O2 instead of -O3 (stripped in the package).
#   --check lists the package's control fields and files (dpkg-deb -I, -c) and checks them, runs
#   lintian (an error fails; warnings are printed), checks that this system meets its
#   dependencies, and installs and removes it in a scratch dpkg root: removal must leave no file.
# The package is written to DIR/package/; its path is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
check=0
while (($#)); do
  case $1 in
    --build-dir) build=$2; shift ;;
    --check) check=1 ;;
    *) echo "usage: scripts/package.sh [--build-dir DIR] [--check]" >&2; exit 64 ;;
  esac
  shift
done
if [[ -z $build ]]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release
  build=build/release
fi
build=$(cd "$build" && pwd)
[[ -x $build/bexo ]] || { echo "package: $build/bexo is not built (the package needs the desktop program)" >&2; exit 1; }

cmake --build "$build" --target bexo_docs >/dev/null
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$(ls "$build"/package/bexo_*.deb)

if ((check)); then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  failures=0
  fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
  }

  echo "== dpkg-deb -I"
  dpkg-deb -I "$deb"
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ $(field Package) == bexo ]] || fail "the package is not named bexo"
  [[ $(field Version) == "$version" ]] || fail "the package's version is not $version"
  [[ $(field Section) == sound ]] || fail "the section is not sound"
  [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "the architecture is not this system's"
  [[ $(field Maintainer) == *"<"*@*">" ]] || fail "no maintainer with an address"
  (($(field Description | wc -l) > 3)) || fail "no long description"
  depends=$(field Depends)
  for lib in libc6 libstdc++6 libqt6widgets6 libssl3 zlib1g; do
    [[ $depends == *"$lib "* ]] || fail "the dependencies (by dpkg-shlibdeps) lack $lib: $depends"
  done
  # This system meets every dependency with its version.
  while read -r name op ver; do
    have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || { fail "dependency $name is not installed"; continue; }
    [[ -z $op ]] || dpkg --compare-versions "$have" "$op" "$ver" || fail "dependency $name $op $ver: $have is installed"
  done < <(tr ',' '\n' <<<"$depends" | sed 's/[()]//g; s/^ *//')

  echo "== dpkg-deb -c"
  listing=$(dpkg-deb -c "$deb")
  echo "$listing"
  awk '$2 != "root/root" || $NF !~ /^\.\/usr\// { bad = 1 } END { exit bad }' <<<"$listing" ||
    fail "an entry is not owned by root or lies outside /usr"
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$deb" "$tree/unpacked"
  bash tests/install/check-tree.sh "$tree/unpacked/usr" "$version" || fail "the package's files (above)"

  echo "== lintian"
  lintian_out=$(lintian --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  [[ -z $lintian_out ]] || echo "$lintian_out"
  grep -q '^E: ' <<<"$lintian_out" && fail "lintian reports errors"

  echo "== install and remove in a scratch root"
  root=$tree/root
  mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root/var/log"
  touch "$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-depends --force-not-root -i "$deb" >/dev/null 2>&1 || fail "dpkg -i failed"
  [[ -x $root/usr/bin/bexo-tag ]] || fail "dpkg -i installed no bexo-tag"
  dpkg --root="$root" --force-not-root -r bexo >/dev/null || fail "dpkg -r failed"
  left=$(find "$root" -mindepth 1 -not -path "$root/var*")
  [[ -z $left ]] || fail "dpkg -r left behind: $left"

  ((failures == 0)) || exit 1
  echo "the package is sound"
fi
echo "$deb"
