# Boots this machine's own systemd as PID 1 of private namespaces, over a copy-on-write copy of
# its root file system, so that a test installs the station's package and runs its services as a
# station would, and the machine itself gains nothing: every write lands in an overlay's upper
# folder, the namespace has a network of its own (its loopback only), and killing that PID 1
# ends everything in it. Needs root and a kernel that grants PID, mount and network namespaces
# and overlayfs; ns_usable says why not when it cannot.
#
#   source namespace-systemd.sh
#   ns_usable || skip "$NS_WHY"
#   ns_boot "$work"            # NS_PID, NS_ROOT (the root as the host sees it)
#   ns_run systemctl start x   # a command inside, as root, with a plain environment
#   ns_stop
# shellcheck shell=bash

NS_PID=
NS_ROOT=
NS_WHY=

ns_usable() {
    if [[ $(id -u) -ne 0 ]]; then NS_WHY="not root: booting systemd in namespaces needs root"; return 1; fi
    if [[ ! -x /lib/systemd/systemd ]]; then NS_WHY="no /lib/systemd/systemd on this machine"; return 1; fi
    local probe
    probe=$(mktemp -d)
    mkdir -p "$probe/upper" "$probe/work" "$probe/root"
    if ! unshare --pid --fork --mount --net --propagation private sh -c \
        "mount -t overlay overlay -o lowerdir=/,upperdir=$probe/upper,workdir=$probe/work $probe/root" 2> "$probe/why"; then
        NS_WHY="this machine refuses namespaces or overlayfs: $(head -c 300 "$probe/why")"
        rm -rf "$probe"
        return 1
    fi
    rm -rf "$probe"
}

# Boots in FOLDER (which keeps the overlay's layers) and waits until the system has started.
ns_boot() {
    local folder=$1
    mkdir -p "$folder/upper" "$folder/work" "$folder/root"
    local root=$folder/root
    # Inside the new namespaces: the overlay, the kernel's file systems, a fresh /run and /tmp,
    # the loopback up, then systemd as PID 1, told it runs in a container.
    setsid unshare --pid --fork --mount --net --propagation private bash -c "
        set -e
        mount -t overlay overlay -o lowerdir=/,upperdir=$folder/upper,workdir=$folder/work $root
        mount -t proc proc $root/proc
        mount --rbind /sys $root/sys
        mount --rbind /dev $root/dev
        mount -t tmpfs tmpfs $root/run
        mount -t tmpfs tmpfs $root/tmp
        ip link set lo up
        exec env -i container=other PATH=/usr/sbin:/usr/bin:/sbin:/bin /usr/sbin/chroot $root /lib/systemd/systemd --system
    " > "$folder/boot.log" 2>&1 < /dev/null &
    local launcher=$!
    for _ in $(seq 100); do
        NS_PID=$(pgrep -P "$launcher" -x systemd || true)
        [[ -n "$NS_PID" ]] && break
        sleep 0.1
    done
    if [[ -z "$NS_PID" ]]; then
        echo "systemd did not start in the namespace:"; cat "$folder/boot.log"
        return 1
    fi
    NS_ROOT=/proc/$NS_PID/root
    local state=
    for _ in $(seq 600); do
        state=$(ns_run systemctl is-system-running 2>&1 || true)
        [[ "$state" == running || "$state" == degraded ]] && break
        sleep 0.2
    done
    # degraded: a unit of this machine's (one that needs what a container lacks) failed.
    if [[ "$state" != running && "$state" != degraded ]]; then
        echo "the namespace's systemd did not come up: $state"; cat "$folder/boot.log"
        return 1
    fi
}

# Runs a command inside as root, in /, with a plain environment plus the variables given
# before it (ns_run VAR=value ... command).
ns_run() {
    nsenter -t "$NS_PID" -p -m -n /usr/sbin/chroot "/proc/$NS_PID/root" \
        /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

ns_stop() {
    [[ -n "$NS_PID" ]] || return 0
    kill -9 "$NS_PID" 2> /dev/null || true
    for _ in $(seq 50); do
        kill -0 "$NS_PID" 2> /dev/null || break
        sleep 0.1
    done
    NS_PID=
}
