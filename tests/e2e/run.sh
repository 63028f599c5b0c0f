#!/usr/bin/env bash
# Runs the end-to-end tests against the program built in the given folder:
#   tests/e2e/run.sh <build dir> [-j N] [test name filter ...]
# Each test runs the real app under its own Xvfb, D-Bus session, unlocked
# keyring and WebKitWebDriver; one fake wallet service serves the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 <build dir> [-j N] [test name filter ...]" >&2
  exit 2
fi
exec python3 "$here/runner.py" "$@"
