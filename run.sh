#!/usr/bin/env bash
# Installs what is needed, builds, and runs Marlune in the station folder build/bin against the
# bundled simulated frame (KELVANE_FRAME may name another description). Without a display the
# test runs unattended and prints its verdict; the exit code is 0 for PASS, 1 for NG.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build > build.log 2>&1 || { cat build.log; exit 1; }
cd build/bin
export KELVANE_FRAME=${KELVANE_FRAME:-frames/demo-4322.ini}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec ./Marlune --unattended -platform offscreen "$@"
fi
exec ./Marlune "$@"
