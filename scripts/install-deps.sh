#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build, run and test. Quick when all are
# present; otherwise one apt-get run, through sudo when not root.
#   install-deps.sh               build, run and test
#   install-deps.sh --sanitizers  also clang 19 and its sanitizer and fuzzer runtimes
#   install-deps.sh --bench       also the load tools the benchmarks drive (wrk, sqlite3)
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-tools-dev qt6-l10n-tools libgl-dev
    libxcb1-dev liblo-dev zlib1g-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql-15 dpkg-dev
    qt6-httpserver-dev qt6-websockets-dev chromium prometheus
    xvfb xauth xdotool x11-utils
    passwd util-linux systemd iproute2 curl tzdata
    fonts-dejavu-core fonts-wqy-microhei
    nodejs apache2-utils
)
if [[ "${1:-}" == "--sanitizers" ]]; then
    packages+=(clang-19 libclang-rt-19-dev)
fi
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(wrk sqlite3)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Debian ships npm on its own; some Node.js packages bring it along.
command -v npm >/dev/null 2>&1 || missing+=(npm)
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
