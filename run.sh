#!/usr/bin/env bash
# Installs what is needed, builds, and runs Marlune in the station folder build/bin.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build
cd build/bin
exec ./Marlune "$@"
