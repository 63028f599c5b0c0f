#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# backend tests, the page tests and the end-to-end tests of the real app.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The test build points the service origin at the loopback fake service.
export ZORV_TEST_SERVICE_PORT=${ZORV_TEST_SERVICE_PORT:-47801}
cmake -S . -B build-test -G Ninja -DZORV_SERVICE_ORIGIN="http://127.0.0.1:${ZORV_TEST_SERVICE_PORT}" >/dev/null
cmake --build build-test

status=0
(cd build-test && ctest --output-on-failure -j"$(nproc)") || status=1

if [ -f package.json ]; then
  npm test || status=1
fi

if [ -x tests/e2e/run.sh ]; then
  tests/e2e/run.sh build-test || status=1
fi

exit $status
