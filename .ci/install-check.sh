#!/usr/bin/env bash
# Installs the build in build/ into a temporary prefix and checks what arrives there: the
# manual pages pass groff's warnings, the installed tarnwel makes the same table from the
# installed example as the build tree's, the Debian package holds exactly the installed
# files, and uninstall removes them all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for page in man/*.1; do
  out=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then echo "install-check: $page: $out" >&2; exit 1; fi
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
( cd "$work/prefix" && find . -type f | sort ) > "$work/installed.txt"
expected="./bin/tarnwel
./bin/tarnwel-plot
./share/doc/tarnwel/examples/tarnwel.in
./share/man/man1/tarnwel-plot.1
./share/man/man1/tarnwel.1"
if [ "$(cat "$work/installed.txt")" != "$expected" ]; then
  echo "install-check: installed files differ from the expected set:" >&2
  diff <(echo "$expected") "$work/installed.txt" >&2 || true
  exit 1
fi

mkdir "$work/installed-run" "$work/tree-run"
cp "$work/prefix/share/doc/tarnwel/examples/tarnwel.in" "$work/installed-run/"
cp examples/tarnwel.in "$work/tree-run/"
( cd "$work/installed-run" && "$work/prefix/bin/tarnwel" > stdout )
( cd "$work/tree-run" && "$OLDPWD/$build/tarnwel" > stdout )
cmp "$work/installed-run/tarnwel.out" "$work/tree-run/tarnwel.out"
cmp "$work/installed-run/stdout" "$work/tree-run/stdout"
( cd "$work/installed-run" && "$work/prefix/bin/tarnwel-plot" > /dev/null )
test -s "$work/installed-run/tarnwel.svg"

cmake --build "$build" --target uninstall > /dev/null
left=$(find "$work/prefix" -type f)
if [ -n "$left" ]; then echo "install-check: left after uninstall: $left" >&2; exit 1; fi

# cpack installs into a staging folder of its own (and rewrites install_manifest.txt).
( cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1 ) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/tarnwel_*.deb)
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr|.|' | sort \
  > "$work/packaged.txt"
if ! diff "$work/installed.txt" "$work/packaged.txt" >&2; then
  echo "install-check: $deb does not hold exactly the installed files" >&2
  exit 1
fi
dpkg-deb --field "$deb" Depends | grep -q libc6

echo "install-check: installed files, manual pages, package and uninstall are as expected"
