#!/usr/bin/env bash
# Installs what is missing, builds ZoRV and starts it.
#   scripts/run-app.sh           against the wallet service
#   scripts/run-app.sh --local   against the fake wallet service, started on a
#                                free loopback port and stopped when the app exits
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") local_service=0 ;;
  --local) local_service=1 ;;
  *)
    echo "usage: $0 [--local]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh

if ((!local_service)); then
  cmake -S . -B build -G Ninja -DZORV_BUILD_TESTS=OFF >/dev/null
  cmake --build build
  exec build/src/shell/zorv
fi

build=build-local

port_free() {
  python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# A running ZoRV would take this launch over and keep talking to its own service.
if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner dev.zorv.wallet 2>/dev/null | grep -q true; then
  echo "ZoRV is already running: quit it from its tray menu first." >&2
  exit 1
fi

# The page carries the service's origin from its build: keep the port of the
# last build while it is free, so the page is not built again.
port=$(sed -n 's|^ZORV_SERVICE_ORIGIN:STRING=http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$port" ] || ! port_free "$port"; then
  port=$(free_port)
fi
origin="http://127.0.0.1:$port"
cmake -S . -B "$build" -G Ninja -DZORV_SERVICE_ORIGIN="$origin" >/dev/null
cmake --build "$build" --target zorv zorv-fake-service

"$build/tests/fake_service/zorv-fake-service" "$port" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
# The app without its service would only show connection errors.
deadline=$((SECONDS + 10))
while port_free "$port"; do
  kill -0 "$service" 2>/dev/null || {
    echo "The fake wallet service did not start." >&2
    exit 1
  }
  if ((SECONDS >= deadline)); then
    echo "The fake wallet service is not listening on 127.0.0.1:$port after 10 seconds: ZoRV is not started." >&2
    exit 1
  fi
  sleep 0.05
done

# A profile of its own: the fake service's accounts, settings and keys stay
# apart from those of the real service.
profile="$PWD/$build/profile"
mkdir -p "$profile/config" "$profile/data" "$profile/cache"
echo "ZoRV against the fake wallet service at $origin: register any user name; everything is gone when the app exits."
XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  ZORV_WORKER_URL="$origin" "$build/src/shell/zorv"
