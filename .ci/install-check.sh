#!/usr/bin/env bash
# install-check.sh [BUILD]: installs the build in BUILD (default: build/ of this tree; a
# relative path is taken from the current folder) into a temporary prefix and checks what
# arrives there: the manual pages pass groff's warnings, exactly the programs that were
# built arrive with their pages and completions, the installed tarnwel makes the same table
# from the installed example as the build tree's, the docs (README, guide, design page) are
# installed and the files only a Debian package has are not, each Debian package holds the
# installed files of its part with its docs and lintian finds no error or warning in it, and
# uninstall removes them all, with the folders the install created, and keeps the folders
# that were there.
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
# The Python module, when built, and the folder it goes to under a prefix of no python3's.
module=$(ls "$build"/python/tarnwel/_tarnwel.*.so 2>/dev/null || true)
python3=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -n "$module" ]; then
  site=./lib/$("$python3" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')/dist-packages
fi

# The docs, where the manual pages' SEE ALSO sends a reader: README.md and docs/ as in the
# sources, so that their links hold.
docs=(./share/doc/tarnwel/README.md ./share/doc/tarnwel/docs/guide.md
      ./share/doc/tarnwel/docs/design.md ./share/doc/tarnwel/docs/example-orbit.png)
for page in man/*.1; do
  grep -q 'share/doc/tarnwel' "$page" ||
    { echo "install-check: $page does not say where the docs are installed" >&2; exit 1; }
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
( cd "$work/prefix" && find . -type f | sort ) > "$work/installed.txt"
{
  for p in "${programs[@]}"; do
    echo "./bin/$p"
    echo "./share/bash-completion/completions/$p"
    echo "./share/man/man1/$p.1.gz"
  done
  if [ -n "$module" ]; then
    for f in __init__.py _tarnwel.pyi py.typed "$(basename "$module")"; do
      echo "$site/tarnwel/$f"
    done
  fi
  echo "./share/doc/tarnwel/examples/tarnwel.in"
  printf '%s\n' "${docs[@]}"
  echo "./share/doc/tarnwel/LICENSE"
} | sort > "$work/expected.txt"
# The files only a Debian package has: a user's prefix gets none of them.
debian_only='/lintian/|/changelog\.Debian(\.gz)?$|^\./share/doc/[^/]+/copyright$'
if grep -E "$debian_only" "$work/installed.txt" >&2; then
  echo "install-check: an install to a prefix writes the Debian package's files above" >&2
  exit 1
fi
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
if [ -n "$module" ]; then
  ( cd "$work/installed-run" && PYTHONPATH="$work/prefix/$site" PYTHONDONTWRITEBYTECODE=1 \
      "$python3" -c 'import sys, tarnwel
o = tarnwel.run(tarnwel.read_input("tarnwel.in"))
sys.exit(not (tarnwel.__file__.startswith(sys.argv[1]) and
              o.table() == open("tarnwel.out", "rb").read()))' \
      "$work/prefix" ) ||
    { echo "install-check: the installed module does not make the installed tarnwel's table" >&2; exit 1; }
fi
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

# cpack installs into a staging folder of its own (and rewrites install_manifest.txt). The
# packages' dates are the last commit's, so that two builds give the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
make_packages() {  # make_packages BUILD: the .deb files of BUILD, afresh
  rm -f "$1"/*.deb
  ( cd "$1" && cpack -G DEB > "$work/cpack.log" 2>&1 ) || { cat "$work/cpack.log" >&2; exit 1; }
}
make_packages "$build"
debs=("$build"/*.deb)
# Each package holds its part's installed files, its docs and the files only a package has:
# the copyright file, the changelog and lintian's overrides; the licence is in the copyright
# file there, not as LICENSE. The README, the guide and the design page are tarnwel's.
: > "$work/packaged.txt"
for deb in "${debs[@]}"; do
  name=$(dpkg-deb --field "$deb" Package)
  dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' |
    sed -e 's|^\./usr|.|' -e "s|^\./lib/python3/dist-packages|${site:-}|" > "$work/contents.txt"
  wanted=("./share/doc/$name/copyright" "./share/doc/$name/changelog.Debian.gz"
          "./share/lintian/overrides/$name")
  [ "$name" = tarnwel ] && wanted+=("${docs[@]}")
  for f in "${wanted[@]}"; do
    grep -qxF "$f" "$work/contents.txt" ||
      { echo "install-check: $(basename "$deb") does not hold ${f#.}" >&2; exit 1; }
  done
  grep -vE "$debian_only" "$work/contents.txt" >> "$work/packaged.txt" || true
done
sort -o "$work/packaged.txt" "$work/packaged.txt"
grep -vxF ./share/doc/tarnwel/LICENSE "$work/installed.txt" > "$work/installed-packaged.txt"
if ! diff "$work/installed-packaged.txt" "$work/packaged.txt" >&2; then
  echo "install-check: the packages do not hold exactly the installed files" >&2
  exit 1
fi
dpkg-deb --field "$build"/tarnwel_*.deb Depends | grep -q libc6
if dpkg-deb --field "$build"/tarnwel_*.deb Depends | grep -q plplot; then
  echo "install-check: the package tarnwel depends on PLplot" >&2; exit 1
fi
if [ -x "$build/plot/tarnwel-plot" ]; then
  dpkg-deb --field "$build"/tarnwel-plot_*.deb Recommends | grep -q plplot-driver-cairo
fi
# lintian: no error and no warning (notes are shown). It warns when run as root.
for deb in "${debs[@]}"; do
  if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> "$work/lintian.err"; then
    grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
    echo "install-check: lintian finds errors or warnings in $deb" >&2
    exit 1
  fi
done

# A second build of the same sources, in another folder, with the same choices: the same
# packages, byte for byte.
again="$work/again"
choices=()
for v in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER TARNWEL_PLOT TARNWEL_PYTHON Python3_EXECUTABLE \
    TARNWEL_SOFT_EXTENDED; do
  value=$(sed -n "s/^$v:[A-Z]*=//p" "$build/CMakeCache.txt")
  [ -n "$value" ] && choices+=("-D$v=$value")
done
[ -x "$build/plot/tarnwel-plot" ] || choices+=(-DTARNWEL_PLOT=OFF)
[ -n "$module" ] || choices+=(-DTARNWEL_PYTHON=OFF)
cmake -S . -B "$again" --no-warn-unused-cli -DTARNWEL_TESTS=OFF -DTARNWEL_BENCH=OFF \
  "${choices[@]}" > /dev/null
targets=(tarnwel)
[ -x "$build/plot/tarnwel-plot" ] && targets+=(tarnwel-plot)
[ -n "$module" ] && targets+=(tarnwel_python)
cmake --build "$again" --target "${targets[@]}" > /dev/null
make_packages "$again"
for deb in "${debs[@]}"; do
  if ! cmp "$deb" "$again/$(basename "$deb")"; then
    echo "install-check: two builds make different $(basename "$deb")" >&2; exit 1
  fi
done

echo "install-check: ${programs[*]}${module:+ and the Python module}: installed files," \
  "manual pages, docs and no Debian-only file, packages with their docs (lintian: no error or" \
  "warning; the same bytes from a second build) and" \
  "uninstall are as expected"
