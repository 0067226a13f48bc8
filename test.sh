#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test through ctest.
# SUITE_CMAKE_ARGS adds CMake arguments (CI turns warnings into errors with it).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# shellcheck disable=SC2086
scripts/build.sh build ${SUITE_CMAKE_ARGS:-}
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
