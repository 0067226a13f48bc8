#!/usr/bin/env bash
# Builds the station's Debian package from a build folder, checks what it holds, who owns it,
# its version and what it depends on, then installs it with dpkg into a throwaway root (its
# maintainer scripts run against that root, so this machine gains no group): the working folder
# /var/lib/marlune belongs to the operators' group, its systemd units pass systemd-analyze verify,
# Marlune, started as the menu starts it, runs one unattended test in the working folder, and
# removing the package leaves that folder and the station file.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in Marlune marlune-judge marlune-results kelvane-ctl simulated/libKelvane.so VantrelTest/VantrelTest \
            VantrelTest/libSorbin.so VantrelTest/libTarvik.so frames/demo-4322.ini docs/results-database.md \
            docs/report-format.md README.md docs/images/plot-tab.png docs/images/dashboard.png; do
    grep -qx "./opt/marlune/$file" <<< "$contents" || { echo "missing from the package: $file"; exit 1; }
done
for file in /etc/marlune/marlune-station.ini /lib/systemd/system/marlune-dashboard.service \
            /lib/systemd/system/marlune-sync.service /lib/systemd/system/marlune-sync.timer \
            /usr/share/applications/marlune.desktop /usr/share/marlune/marlune-autostart.desktop \
            /usr/share/marlune/prometheus/marlune-alerts.yml; do
    grep -qx ".$file" <<< "$contents" || { echo "missing from the package: $file"; exit 1; }
done
# /opt is the system's: the package does not list it (dpkg would count it as the package's).
! grep -qx './opt/' <<< "$contents" || { echo "the package claims /opt"; exit 1; }
# Everything is root's: the operators write only in /var/lib/marlune.
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[[ "$owners" == "root/root" ]] || { echo "files not owned by root: $owners"; exit 1; }
dpkg-deb -I "$deb" conffiles | grep -qx /etc/marlune/marlune-station.ini || { echo "the station file is no conffile"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6sql6-sqlite libqt6sql6-psql libqt6widgets6 liblo7 tzdata; do
    grep -q "$package" <<< "$depends" || { echo "the package does not depend on $package: $depends"; exit 1; }
done

# The throwaway root: an empty package database and the accounts a base system has; dpkg runs
# the maintainer scripts outside it with DPKG_ROOT naming it. The libraries the package depends
# on are this machine's, not the root's.
root="$work/root"
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do sh -n "$work/control/$script" || { echo "$script is no shell script"; exit 1; }; done
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
touch "$root/var/lib/dpkg/status"
printf 'root:x:0:\n' > "$root/etc/group"
printf 'root:*::\n' > "$root/etc/gshadow"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
printf 'root:*:19000:0:99999:7:::\n' > "$root/etc/shadow"
package=$(dpkg-deb -f "$deb" Package)
machine_group=$(getent group marlune || true)
dpkg --root="$root" --force-script-chrootless --force-depends -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$root" -s "$package" | grep -qx 'Status: install ok installed' || { dpkg --root="$root" -s "$package"; exit 1; }
gid=$(awk -F: '$1 == "marlune" { print $3 }' "$root/etc/group")
[[ -n "$gid" ]] || { echo "postinst made no group marlune"; cat "$root/etc/group"; exit 1; }
[[ $(stat -c '%a %u %g' "$root/var/lib/marlune") == "2775 0 $gid" ]] \
    || { echo "the working folder is not the operators' group's"; stat "$root/var/lib/marlune"; exit 1; }
[[ $(readlink "$root/var/lib/marlune/marlune-station.ini") == /etc/marlune/marlune-station.ini ]] \
    || { echo "the working folder does not see the station file"; ls -la "$root/var/lib/marlune"; exit 1; }
[[ "$(getent group marlune || true)" == "$machine_group" ]] || { echo "the install changed this machine's groups"; exit 1; }
for account in marlune-sync marlune-dashboard; do
    grep -q "^$account:[^:]*:[0-9]*:$gid:" "$root/etc/passwd" || { echo "postinst made no account $account"; cat "$root/etc/passwd"; exit 1; }
done
cmp -s "$root/opt/marlune/libKelvane.so" "$root/opt/marlune/simulated/libKelvane.so" \
    || { echo "postinst did not put the simulated touch library beside the programs"; ls -la "$root/opt/marlune"; exit 1; }

# One version: the package's and the program's.
version=$(dpkg-deb -f "$deb" Version)
said=$("$root/opt/marlune/marlune-results" --version)
[[ "$said" == "marlune-results $version" ]] || { echo "the package is $version, the program says: $said"; exit 1; }

# The units as systemd reads them, against the installed root (which gets the system's own
# units, the targets ours name among them).
if command -v systemd-analyze > /dev/null && [[ -d /lib/systemd/system ]]; then
    cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
    (cd "$root" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --root="$root" \
        lib/systemd/system/marlune-dashboard.service lib/systemd/system/marlune-sync.service \
        lib/systemd/system/marlune-sync.timer) > "$work/verify.log" 2>&1 || { cat "$work/verify.log"; exit 1; }
fi
grep -qx 'ExecStartPost=/opt/marlune/marlune-results prune --as-configured' "$root/lib/systemd/system/marlune-sync.service" \
    || { echo "the sync timer does not prune"; exit 1; }
for entry in "$root/usr/share/applications/marlune.desktop" "$root/usr/share/marlune/marlune-autostart.desktop"; do
    grep -qx 'Exec=/opt/marlune/Marlune' "$entry" && grep -qx 'Path=/var/lib/marlune' "$entry" \
        || { echo "$entry does not start Marlune in /var/lib/marlune"; exit 1; }
done

# Started as the menu starts it (in the working folder), one unattended test stores its result
# there and nothing in the programs' folder.
station="$root/opt/marlune"
folder="$root/var/lib/marlune"
(cd "$folder" && KELVANE_FRAME="$station/frames/demo-4322.ini" KELVANE_SOCKET="$work/ctl.sock" DISPLAY= \
    "$station/Marlune" --unattended -platform offscreen > "$work/menu.log" 2>&1) || { cat "$work/menu.log"; exit 1; }
[[ -f "$folder/results.db" && -d "$folder/log" && ! -e "$station/results.db" ]] || { ls -la "$folder" "$station"; exit 1; }
(cd "$folder" && "$station/marlune-results" yield | grep -q '^all  *1  *1 ') || { (cd "$folder" && "$station/marlune-results" yield); exit 1; }

# Installed again over a folder an earlier version left to its creator alone: the group gets it.
chmod 0644 "$folder/results.db"; chmod 0755 "$folder/log"; chgrp 0 "$folder/results.db"
dpkg --root="$root" --force-script-chrootless --force-depends -i "$deb" > "$work/dpkg2.log" 2>&1 || { cat "$work/dpkg2.log"; exit 1; }
[[ $(stat -c '%a %g' "$folder/results.db") == "664 $gid" && $(stat -c '%a' "$folder/log") == "2775" ]] \
    || { echo "the reinstall left the working folder's files to their creator"; ls -la "$folder"; exit 1; }

# The unpacked station folder works as it is too: one unattended test stores its result.
(cd "$station" && KELVANE_FRAME=frames/demo-4322.ini KELVANE_SOCKET="$work/ctl.sock" DISPLAY= \
    ./Marlune --unattended -platform offscreen > "$work/run.log" 2>&1) || { cat "$work/run.log"; exit 1; }
(cd "$station" && ./marlune-results yield | grep -q '^all  *1  *1 ') || { (cd "$station" && ./marlune-results yield); exit 1; }

# Removed, the programs go; the station file (a conffile) and the working folder with its runs stay.
rm -f "$station/results.db"; rm -rf "$station/log" "$station/NGLog" "$station/data" "$station/report" "$station/pictures"
dpkg --root="$root" --force-script-chrootless --force-depends -r "$package" > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; exit 1; }
[[ ! -e "$root/opt/marlune/Marlune" && ! -e "$root/opt/marlune/libKelvane.so" && -d "$root/opt" \
   && -f "$root/etc/marlune/marlune-station.ini" && -f "$folder/results.db" ]] \
    || { echo "removing the package took the wrong things"; cat "$work/remove.log"; ls -la "$root/opt/marlune" "$folder"; exit 1; }
echo "package ok: $(basename "$deb")"
