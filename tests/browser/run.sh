#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser tests, run by node's test runner; skips (status 77) with the
# reason where Chromium or the npm packages are missing.
#   run.sh BINDIR DATADIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export GRIDKIT_BIN=$(realpath "$1") GRIDKIT_DATA=$(realpath "$2")
chromium=${GRIDKIT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ]; then echo "Chromium is not installed: apt-get install chromium"; exit 77; fi
if ! [ -d "$here/../../deps/node_modules/playwright-core" ]; then
  echo "playwright-core is not installed: (cd deps && npm ci)"; exit 77
fi
export GRIDKIT_CHROMIUM=$chromium
exec node --test --test-concurrency=1 "$here"/*.test.mjs
