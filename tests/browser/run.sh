#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser tests, run by node's test runner in Chromium and Firefox, or
# in the one ENGINE names (chromium or firefox); skips (status 77) with the
# reason where a browser or the npm packages are missing.
#   run.sh BINDIR DATADIR [ENGINE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export GRIDKIT_BIN=$(realpath "$1") GRIDKIT_DATA=$(realpath "$2")
engine=${3:-}
case "$engine" in
  ""|chromium|firefox) ;;
  *) echo "run.sh: no browser engine $engine (chromium or firefox)"; exit 2 ;;
esac
chromium=${GRIDKIT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] && [ "$engine" != firefox ]; then echo "Chromium is not installed: apt-get install chromium"; exit 77; fi
firefox=${GRIDKIT_FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
if [ -z "$firefox" ] && [ "$engine" != chromium ]; then echo "Firefox is not installed: apt-get install firefox-esr"; exit 77; fi
for package in playwright-core puppeteer-core; do
  if ! [ -d "$here/../../deps/node_modules/$package" ]; then
    echo "$package is not installed: (cd deps && npm ci)"; exit 77
  fi
done
export GRIDKIT_CHROMIUM=$chromium GRIDKIT_FIREFOX=$firefox GRIDKIT_ENGINE=$engine
exec node --test --test-concurrency=1 "$here"/*.test.mjs
