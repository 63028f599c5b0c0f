#!/usr/bin/env bash
# Installs what building, running and testing ZoRV needs on Debian 12:
# Debian packages (only those missing) and the page's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config libglib2.0-dev-bin librsvg2-bin
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libicu-dev libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  nodejs npm python3
  webkit2gtk-driver xvfb xauth dbus-x11 gnome-keyring libsecret-tools x11-utils x11-apps xdotool xclip
  desktop-file-utils appstream
  fonts-dejavu-core fonts-noto-color-emoji ripgrep clang locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node and npm may come from outside Debian; keep whatever already works.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page toolchain (Vite 8) needs Node.js 20.19 or later; Debian 12's own
# nodejs is 18, so say so plainly instead of failing inside the build.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "Node.js $(node --version) is too old: the page build needs Node.js 20.19 or later." >&2
  exit 1
fi

if [ -f package-lock.json ]; then
  stamp=node_modules/.zorv-lock
  if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi
