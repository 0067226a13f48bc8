#!/usr/bin/env bash
# The station as installed, under this machine's own systemd booted in private namespaces
# (namespace-systemd.sh): the package installed with dpkg, two operators testing one after the
# other through the menu entry's command, the dashboard service over the station's SQLite with no
# Marlune running, the line's set-up run from the documentation's own blocks against the
# namespace's PostgreSQL, the timer's sync sending (as its own account) and pruning, the
# dashboard surviving a database that is down at its start, a second station, Prometheus
# scraping with the documented configuration, the units' exposure, and a reinstall and purge.
# Exits 77 (skipped) when this machine refuses namespaces, saying why.
# Usage: check-station-systemd.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
docs=$here/../../docs/results-database.md
# shellcheck source=namespace-systemd.sh
source "$here/namespace-systemd.sh"
ns_usable || { echo "SKIPPED: $NS_WHY"; exit 77; }

work=$(mktemp -d)
cleanup() {
    ns_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM # a test stopped from outside still ends its namespace (the EXIT trap)
fail() {
    echo "FAILED: $*"
    [[ -n "$NS_PID" ]] && ns_run journalctl --no-pager -n 60 -u 'marlune-*' 2> /dev/null | tail -60
    exit 1
}
step() { echo "--- $*"; }
# Runs a command every quarter of a second until it succeeds, for at most SECONDS.
within() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 4))); do
        "$@" && return 0
        sleep 0.25
    done
    return 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)

step "boot"
ns_boot "$work/ns" || exit 1
cp "$deb" "$NS_ROOT/var/tmp/station.deb"
# The line: the database server and the two stations by name, on an address of the line's network.
ns_run ip addr add 10.20.0.1/24 dev lo
printf '10.20.0.1 db.line2 line2-st07 line2-st08\n' >> "$NS_ROOT/etc/hosts"

step "install"
ns_run dpkg -i /var/tmp/station.deb > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
ns_run systemctl is-active --quiet marlune-sync.timer || fail "the sync timer is not active after the install"
ns_run getent passwd marlune-sync > /dev/null || fail "no account marlune-sync"

step "the units' exposure (systemd-analyze security)"
for unit in marlune-sync.service marlune-dashboard.service; do
    exposure=$(ns_run systemd-analyze security "$unit" --no-pager | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "$unit: $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e < 5.0) }' || fail "$unit is exposed at $exposure (want under 5)"
done

# Marlune as the menu entry starts it: its command in its folder, as a logged-in operator.
menu_exec=$(sed -n 's/^Exec=//p' "$NS_ROOT/usr/share/applications/marlune.desktop")
menu_path=$(sed -n 's/^Path=//p' "$NS_ROOT/usr/share/applications/marlune.desktop")
test_as() {
    local who=$1
    ns_run runuser -l "$who" -c "cd $menu_path && KELVANE_FRAME=/opt/marlune/frames/demo-4322.ini QT_QPA_PLATFORM=offscreen $menu_exec --unattended" \
        > "$work/test-$who.log" 2>&1 || { cat "$work/test-$who.log"; fail "$who's test"; }
}
in_station() { ns_run sh -c "cd /var/lib/marlune && $*"; }
tests_in_station() { in_station /opt/marlune/marlune-results --local yield | awk '$1 == "all" { print $2 }'; }

step "two operators test one after the other"
ns_run useradd -m -G marlune -s /bin/bash anna
ns_run useradd -m -G marlune -s /bin/bash bao
test_as anna
test_as bao
[[ $(tests_in_station) == 2 ]] || fail "the two operators' runs are not both stored: $(in_station /opt/marlune/marlune-results --local yield)"

step "the dashboard over the station's SQLite, Marlune not running"
ns_run systemctl start marlune-dashboard
# True when the address answers with the text in its body.
says() { [[ $(ns_run curl -s "$1" || true) == *"$2"* ]]; }
within 10 says http://127.0.0.1:8750/api/yield '"tests":2' \
    || fail "the dashboard over results.db answered: $(ns_run curl -s http://127.0.0.1:8750/api/yield)"
ns_run curl -s http://127.0.0.1:8750/metrics | grep -q '^marlune_results_waiting 0' || fail "no station backlog in /metrics"
ns_run systemctl stop marlune-dashboard

# The documentation's blocks of one kind, in order.
doc_block() { awk -v tag="$1" '$0 == "```sh " tag { on = 1; next } on && /^```/ { on = 0 } on' "$docs"; }
run_doc() {
    local block
    block=$(doc_block "$1")
    [[ -n "$block" ]] || fail "the documentation has no block $1"
    ns_run bash -euo pipefail -c "$block" > "$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "the documented $1 failed"; }
}

step "the central database, as the documentation sets it up"
ns_run systemctl is-active --quiet postgresql@15-main || ns_run systemctl start postgresql@15-main
run_doc central-setup
step "the station, as the documentation sets it up"
# The timer fires every few seconds in the test; the station prunes every run sent.
mkdir -p "$NS_ROOT/etc/systemd/system/marlune-sync.timer.d"
printf '[Timer]\nOnUnitActiveSec=3s\nAccuracySec=1s\n' > "$NS_ROOT/etc/systemd/system/marlune-sync.timer.d/test.conf"
run_doc station-setup
sed -i 's/^keep_days=.*/keep_days=0/' "$NS_ROOT/etc/marlune/marlune-station.ini"
ns_run systemctl daemon-reload
ns_run systemctl restart marlune-sync.timer

central_count() {
    ns_run env PGPASSWORD=reader-secret psql -h db.line2 -U supervisor -d results -tAc "$1" 2> /dev/null || echo "none"
}

step "the operators test again: their syncs cannot log in and end at once; the timer's sends"
test_as anna
grep -q 'PASS' "$work/test-anna.log" || fail "anna's second test: $(cat "$work/test-anna.log")"
test_as bao
sent_runs() { central_count "SELECT COUNT(*) FROM runs WHERE station = 'line2-st07'"; }
within 60 eval '[[ $(sent_runs) == 2 ]]' || fail "the central database holds $(sent_runs) of the station's 2 new runs"
ns_run journalctl --no-pager -u marlune-sync.service | grep -q 'another sync' && fail "the timer's sync was turned away"
user=$(ns_run systemctl show -p User --value marlune-sync.service)
[[ "$user" == marlune-sync ]] || fail "the sync runs as '$user'"
# keep_days=0: the runs the central database confirmed leave the station.
# The two first runs were stored before a central database was named: they stay.
within 30 eval '[[ $(tests_in_station) == 2 ]]' || fail "the timer's prune left: $(in_station /opt/marlune/marlune-results --local yield)"

step "the dashboard as the documentation sets it up, its database down at its start"
ns_run systemctl stop postgresql@15-main
run_doc dashboard-setup
token=$(cat "$NS_ROOT/etc/marlune/dashboard.token")
api() { ns_run curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "http://line2-st07:8750$1" || true; }
within 10 eval '[[ $(api /api/yield) == 503 ]]' || fail "the dashboard with its database down answered $(api /api/yield)"
sleep 5 # longer than a start limit would allow restarts for
ns_run systemctl is-active --quiet marlune-dashboard || fail "the dashboard did not survive its database being down"
ns_run systemctl start postgresql@15-main
within 30 eval '[[ $(api /api/yield) == 200 ]]' || fail "the dashboard did not come back with its database: $(api /api/yield)"
[[ $(api /api/yield?x) == 400 && $(ns_run curl -s -o /dev/null -w '%{http_code}' http://line2-st07:8750/api/yield) == 401 ]] \
    || fail "the dashboard on the network without its token"

step "a second station syncs"
ns_run mkdir -p /srv/line2-st08
printf '[results]\nstation=line2-st08\ndatabase=postgresql://marlune@db.line2:5432/results\n' > "$NS_ROOT/srv/line2-st08/marlune-station.ini"
ns_run sh -c 'cd /srv/line2-st08 && KELVANE_FRAME=/opt/marlune/frames/demo-4322.ini QT_QPA_PLATFORM=offscreen /opt/marlune/Marlune --unattended' \
    > "$work/st08.log" 2>&1 || { cat "$work/st08.log"; fail "the second station's test"; }
ns_run sh -c 'cd /srv/line2-st08 && PGPASSFILE=/etc/marlune/pgpass /opt/marlune/marlune-results sync' > "$work/st08-sync.log" 2>&1 \
    || { cat "$work/st08-sync.log"; fail "the second station's sync"; }
[[ $(central_count "SELECT COUNT(DISTINCT station) FROM runs") == 2 ]] || fail "the central database does not hold both stations"

step "Prometheus, as the documentation sets it up, scrapes the dashboard"
# Debian's unit asks for a user namespace of its own (PrivateUsers=), which a machine that
# already runs the test in namespaces may refuse: the test lets it run without.
if ! unshare --user true 2> /dev/null || ! ns_run unshare --user true 2> /dev/null; then
    mkdir -p "$NS_ROOT/etc/systemd/system/prometheus.service.d"
    printf '[Service]\nPrivateUsers=no\n' > "$NS_ROOT/etc/systemd/system/prometheus.service.d/test.conf"
    ns_run systemctl daemon-reload
fi
run_doc prometheus-setup
tests_query='http://127.0.0.1:9090/api/v1/query?query=sum(marlune_tests_total)'
within 60 says "$tests_query" '"3"]' \
    || { ns_run journalctl --no-pager -u prometheus -n 20; fail "Prometheus scraped: $(ns_run curl -s "$tests_query")"; }
ns_run curl -s 'http://127.0.0.1:9090/api/v1/rules' | grep -q MarluneStationSilent || fail "Prometheus did not load the alert rules"

step "reinstall over a vendor's touch library, then purge"
printf 'a vendor library\n' > "$NS_ROOT/opt/marlune/libKelvane.so"
ns_run dpkg -i /var/tmp/station.deb > "$work/dpkg2.log" 2>&1 || { cat "$work/dpkg2.log"; fail "the reinstall"; }
[[ $(cat "$NS_ROOT/opt/marlune/libKelvane.so") == "a vendor library" ]] || fail "the reinstall put the simulated library over the vendor's"
grep -q '^station=line2-st07' "$NS_ROOT/etc/marlune/marlune-station.ini" || fail "the reinstall did not keep the station file"
rm "$NS_ROOT/opt/marlune/libKelvane.so"
ns_run dpkg -P marlune-station > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "the purge"; }
# /etc/marlune keeps the password and token files the set-up put there (said at the purge).
! grep -i 'warning' "$work/purge.log" | grep -v "'/etc/marlune' not empty" || { cat "$work/purge.log"; fail "the purge warned"; }
grep -q 'Kept, as the line' "$work/purge.log" || { cat "$work/purge.log"; fail "the purge did not say what it keeps"; }
[[ -d "$NS_ROOT/opt" && ! -e "$NS_ROOT/opt/marlune" && ! -L "$NS_ROOT/var/lib/marlune/marlune-station.ini" \
   && -f "$NS_ROOT/var/lib/marlune/results.db" ]] || fail "the purge took the wrong things"
echo "station under systemd ok"
