#!/usr/bin/env bash
# Installs what is missing, builds ZoRV and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DZORV_BUILD_TESTS=OFF >/dev/null
cmake --build build
exec build/src/shell/zorv
