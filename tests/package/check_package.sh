#!/usr/bin/env bash
# The Debian package as a sysop gets it, and `make install` / `make uninstall`:
#   check_package.sh SOURCE-DIR BUILD-DIR
# Lists the package, unpacks it in a scratch folder and runs the unpacked zelo; checks
# that the binary is stripped, that Depends matches what the binary links, that
# `make install` puts exactly the package's files and `make uninstall` takes them all
# away, and, as root, that dpkg installs and removes it in a scratch root.
set -euo pipefail
source_dir=$1
build_dir=$source_dir/$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
debs=("$build_dir"/zelo_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: not one package in $build_dir" >&2; exit 1; }
deb=${debs[0]}
echo "package: ${deb#$source_dir/}"
[ "$(basename "$deb")" = "zelo_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package name $(basename "$deb") for version $version"

echo "--- dpkg-deb -c"
dpkg-deb -c "$deb"
# Files only, as paths under /: what a sysop's machine gets.
files_of_package=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort)
expected=$'/usr/bin/zelo\n/usr/share/doc/zelo/copyright\n/usr/share/man/man1/zelo.1.gz'
[ "$files_of_package" = "$expected" ] || fail "package files:"$'\n'"$files_of_package"

echo "--- control"
dpkg-deb -f "$deb" Package Version Architecture Depends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

dpkg-deb -x "$deb" "$scratch/unpacked"
zelo=$scratch/unpacked/usr/bin/zelo
echo "--- unpacked zelo --version"
shown=$("$zelo" --version)
echo "$shown"
[ "$shown" = "zelo $version" ] || fail "unpacked zelo --version says '$shown'"
readelf -S "$zelo" | grep -q '\.symtab' && fail "the packaged binary is not stripped"
# dpkg-shlibdeps reads the binary: a static one needs nothing, a dynamic one its libc.
depends=$(dpkg-deb -f "$deb" Depends)
if readelf -d "$zelo" | grep -q NEEDED; then
  [[ "$depends" == *libc6* ]] || fail "a dynamic binary, but Depends is '$depends'"
  echo "dynamic binary; Depends: $depends"
else
  [ -z "$depends" ] || fail "a static binary, but Depends is '$depends'"
  echo "static binary: no Depends"
fi
zcat "$scratch/unpacked/usr/share/man/man1/zelo.1.gz" | grep -q "^\.TH ZELO 1 .*\"zelo $version\"" ||
  fail "the packaged man page does not carry version $version"

echo "--- make install / uninstall, PREFIX=/usr DESTDIR=scratch"
stage=$scratch/stage
make -C "$source_dir" install PREFIX=/usr DESTDIR="$stage" >/dev/null
installed=$(cd "$stage" && find . ! -type d | sed 's/^\.//' | sort)
[ "$installed" = "$files_of_package" ] || fail "make install put:"$'\n'"$installed"
cmp -s "$stage/usr/bin/zelo" "$zelo" || fail "make install's binary differs from the package's"
make -C "$source_dir" uninstall PREFIX=/usr DESTDIR="$stage" >/dev/null
left=$(cd "$stage" && find . ! -type d)
[ -z "$left" ] || fail "make uninstall left:"$'\n'"$left"
[ -d "$stage/usr/share/doc/zelo" ] && fail "make uninstall left share/doc/zelo"
echo "installed $(wc -l <<<"$installed") files, all removed"

if [ "$(id -u)" = 0 ]; then
  echo "--- dpkg -i / -r in a scratch root"
  root=$scratch/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  dpkg --root="$root" --log=/dev/null -i "$deb" >/dev/null
  [ "$("$root/usr/bin/zelo" --version)" = "zelo $version" ] || fail "dpkg -i: zelo does not run"
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Version} ${db:Status-Status}\n' zelo
  dpkg --root="$root" --log=/dev/null -r zelo >/dev/null
  [ -e "$root/usr/bin/zelo" ] && fail "dpkg -r left /usr/bin/zelo"
else
  "$source_dir/tests/support/test_run.sh" skip root "check-package: dpkg -i / -r" \
    "needs root: dpkg installs and removes the package in a scratch root"
fi

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
