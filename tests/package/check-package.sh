#!/usr/bin/env bash
# Builds the station's Debian package from a build folder, checks what it holds and what it
# depends on, then unpacks it and runs one unattended test from the unpacked station folder.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in Marlune marlune-judge marlune-results kelvane-ctl libKelvane.so VantrelTest/VantrelTest \
            VantrelTest/libSorbin.so VantrelTest/libTarvik.so frames/demo-4322.ini docs/results-database.md \
            docs/report-format.md; do
    grep -qx "./opt/marlune/$file" <<< "$contents" || { echo "missing from the package: $file"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6sql6-sqlite libqt6sql6-psql libqt6widgets6 liblo7; do
    grep -q "$package" <<< "$depends" || { echo "the package does not depend on $package: $depends"; exit 1; }
done

# The unpacked station folder works as it is: one unattended test stores its result.
dpkg-deb -x "$deb" "$work/root"
station="$work/root/opt/marlune"
(cd "$station" && KELVANE_FRAME=frames/demo-4322.ini KELVANE_SOCKET="$work/ctl.sock" DISPLAY= \
    ./Marlune --unattended -platform offscreen > "$work/run.log" 2>&1) || { cat "$work/run.log"; exit 1; }
(cd "$station" && ./marlune-results yield | grep -q '^all  *1  *1 ') || { (cd "$station" && ./marlune-results yield); exit 1; }
echo "package ok: $(basename "$deb")"
