#!/usr/bin/env bash
# The browser page's speed and size: 10^7 steps with a row every 10^4 (8 0.5 10 -20 0.001
# 10000000 10000) run on the page in headless Chromium, from the click on Run to the end
# of the run, against the native build on the software real (build-soft, `cmake --workflow
# --preset soft`, or just its tarnwel); the best of three each, the tables compared byte for
# byte. Then the site's size, each file gzipped (-9) as a server would send it. Not a test:
# the figures depend on the machine and what else it runs, so the load is printed with them.
# Goal: within 2 x the native software real's time.
# Usage: bench/web-bench.sh [SITE_DIR] [SOFT_BUILD_DIR]   (default: build-web/site build-soft;
# needs puppeteer-core: npm ci --prefix web/test)
set -euo pipefail
cd "$(dirname "$0")/.."
site=$(realpath "${1:-build-web/site}")
soft=$(realpath "${2:-build-soft}")/tarnwel
[[ -f $site/tarnwel.wasm ]] || { echo "web-bench: build the site first (cmake --workflow --preset web)" >&2; exit 1; }
[[ -x $soft ]] || { echo "web-bench: build tarnwel on the software real in build-soft first" >&2; exit 1; }
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
node bench/web_bench.js "$site" "$soft"
total=0
for f in "$site"/*; do
  n=$(gzip -9c "$f" | wc -c)
  total=$((total + n))
  printf '  %-14s %8d bytes, %7d gzipped\n' "$(basename "$f")" "$(wc -c < "$f")" "$n"
done
echo "site: $(du -cb "$site"/* | tail -1 | cut -f1) bytes, $total gzipped"
