#!/usr/bin/env bash
# install-check.sh [BUILD]: installs the build in BUILD (default: build/ of this tree; a
# relative path is taken from the current folder) into a temporary prefix and checks what
# arrives there: the manual pages pass groff's warnings, exactly the programs that were
# built arrive with their pages and completions, the installed tarnwel makes the same table
# from the installed example as the build tree's, the Debian package holds exactly the
# installed files and lintian finds no error in it, and uninstall removes them all, with the
# folders the install created, and keeps the folders that were there.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v lintian >/dev/null ||
  { echo "install-check: lintian is missing (apt-get install lintian)" >&2; exit 1; }

for page in man/*.1; do
  out=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then echo "install-check: $page: $out" >&2; exit 1; fi
done

# The programs this build made: tarnwel, and tarnwel-plot unless the plot is off.
[ -x "$build/tarnwel" ] || { echo "install-check: $build/tarnwel is not built" >&2; exit 1; }
programs=(tarnwel)
[ -x "$build/plot/tarnwel-plot" ] && programs+=(tarnwel-plot)

cmake --install "$build" --prefix "$work/prefix" >/dev/null
( cd "$work/prefix" && find . -type f | sort ) > "$work/installed.txt"
{
  for p in "${programs[@]}"; do
    echo "./bin/$p"
    echo "./share/bash-completion/completions/$p"
    echo "./share/man/man1/$p.1.gz"
  done
  echo "./share/doc/tarnwel/changelog.Debian.gz"
  echo "./share/doc/tarnwel/copyright"
  echo "./share/doc/tarnwel/examples/tarnwel.in"
} | sort > "$work/expected.txt"
if ! cmp -s "$work/expected.txt" "$work/installed.txt"; then
  echo "install-check: installed files differ from the expected set:" >&2
  diff "$work/expected.txt" "$work/installed.txt" >&2 || true
  exit 1
fi
for p in "${programs[@]}"; do
  gzip -t "$work/prefix/share/man/man1/$p.1.gz"
  bash -n "$work/prefix/share/bash-completion/completions/$p"
done

mkdir "$work/installed-run" "$work/tree-run"
cp "$work/prefix/share/doc/tarnwel/examples/tarnwel.in" "$work/installed-run/"
cp examples/tarnwel.in "$work/tree-run/"
( cd "$work/installed-run" && "$work/prefix/bin/tarnwel" > stdout )
( cd "$work/tree-run" && "$build/tarnwel" > stdout )
cmp "$work/installed-run/tarnwel.out" "$work/tree-run/tarnwel.out"
cmp "$work/installed-run/stdout" "$work/tree-run/stdout"
if [ -x "$work/prefix/bin/tarnwel-plot" ]; then
  ( cd "$work/installed-run" && "$work/prefix/bin/tarnwel-plot" > /dev/null )
  test -s "$work/installed-run/tarnwel.svg"
fi

cmake --build "$build" --target uninstall > /dev/null
# The prefix did not exist: uninstall leaves nothing of it, neither files nor folders.
if [ -e "$work/prefix" ]; then
  echo "install-check: left after uninstall: $(find "$work/prefix")" >&2; exit 1
fi

# Into folders that exist already, one empty and one with a file of its own: uninstall
# removes the folders the install made and keeps those two as they were.
mkdir -p "$work/shared/bin" "$work/shared/share/man"
echo mine > "$work/shared/share/man/mine"
( cd "$work/shared" && find . | sort ) > "$work/shared-before.txt"
cmake --install "$build" --prefix "$work/shared" > /dev/null
cmake --install "$build" --prefix "$work/shared" > /dev/null  # again: the same folders
cmake --build "$build" --target uninstall > /dev/null
( cd "$work/shared" && find . | sort ) > "$work/shared-after.txt"
if ! diff "$work/shared-before.txt" "$work/shared-after.txt" >&2; then
  echo "install-check: uninstall does not leave the existing folders as they were" >&2
  exit 1
fi

# cpack installs into a staging folder of its own (and rewrites install_manifest.txt).
rm -f "$build"/tarnwel_*.deb
( cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1 ) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/tarnwel_*.deb)
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr|.|' | sort \
  > "$work/packaged.txt"
if ! diff "$work/installed.txt" "$work/packaged.txt" >&2; then
  echo "install-check: $deb does not hold exactly the installed files" >&2
  exit 1
fi
dpkg-deb --field "$deb" Depends | grep -q libc6
# lintian: no error (warnings and notes are shown). It warns when run as root.
if ! lintian --fail-on error --no-tag-display-limit "$deb" 2> "$work/lintian.err"; then
  grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
  echo "install-check: lintian finds errors in $deb" >&2
  exit 1
fi

echo "install-check: ${programs[*]}: installed files, manual pages, package (lintian: no" \
  "error) and uninstall are as expected"
