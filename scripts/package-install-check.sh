#!/usr/bin/env bash
# Installs a Vexlin package on a clean Debian 12 (a chroot made with
# debootstrap), runs its programs there, removes it and checks that nothing
# is left behind: `dpkg -i` (its dependencies then by `apt-get -f install`
# from Debian's mirror), the sample converted with kelpo (-b, -t 5 through
# Recoder.so, a frame-accurate cut through FRAMEDEC.so), a DVD built with
# vexlin-dvd and its helpers, the desktop program and Cutdesk started on the
# offscreen platform; then `apt-get purge vexlin` and `apt-get autoremove
# --purge`, after which the chroot must hold exactly the files it held
# before (apt's and dpkg's own records and logs aside) and no "vexlin" path.
#
# Needs root, debootstrap and the network. The clean chroot is made once into
# CACHE (debootstrap --variant=minbase bookworm) and copied for each run, so
# the cache stays clean. It takes a few minutes (most of it apt).
# Usage: scripts/package-install-check.sh DEB [CACHE]
#        (default CACHE: /var/cache/vexlin/bookworm; DEBIAN_MIRROR overrides
#        http://deb.debian.org/debian)
set -euo pipefail
deb=$(realpath "${1:?usage: scripts/package-install-check.sh DEB [CACHE]}")
cache=${2:-/var/cache/vexlin/bookworm}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "package-install-check: needs root (chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "package-install-check: debootstrap missing (scripts/install-deps.sh)" >&2; exit 1; }

if [ ! -e "$cache/.complete" ]; then
    echo "Making the clean Debian 12 chroot in $cache ..."
    rm -rf "$cache.tmp"
    mkdir -p "$(dirname "$cache")"
    debootstrap --variant=minbase bookworm "$cache.tmp" "$mirror" >/dev/null
    touch "$cache.tmp/.complete"
    rm -rf "$cache"
    mv "$cache.tmp" "$cache"
fi

root=$(mktemp -d /var/tmp/vexlin-chroot.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
cp -a "$cache/." "$root/"
rm -f "$root/.complete"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# What the system holds, apt's and dpkg's records and logs and the scratch
# folders aside: each path with its type.
listing() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/tmp -o -path ./var/log \
        -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./root \
        -o -path ./etc/resolv.conf -o -path ./etc/ld.so.cache \) -prune -o -printf '%y %p\n' | sort)
}

in_root apt-get update -qq
listing >"$root/tmp/before"

cp "$deb" "$root/tmp/"
name=$(basename "$deb")
echo "== dpkg -i $name"
if ! in_root dpkg -i "/tmp/$name" >/dev/null 2>&1; then
    # The dependencies it named, from the mirror.
    in_root apt-get -f install -y -qq --no-install-recommends >/dev/null
fi
in_root dpkg -s vexlin | grep -q '^Status: install ok installed'

echo "== the programs on the clean system"
mkdir -p "$root/tmp/run"
cp "$source_dir/samples/sample.ty" "$root/tmp/run/"
printf '00:00:07.000 00:00:09.000 4 9\n' >"$root/tmp/run/fa.cut"
run() { echo "\$ $*"; in_root sh -c "cd /tmp/run && $*"; }
run 'kelpo sample.ty plain plain >/dev/null && test -s plain.m2v && test -s plain.m2a'
run 'kelpo -t 5 sample.ty recoded recoded >/dev/null && test -s recoded.m2a && ! cmp -s recoded.m2a plain.m2a'
run 'kelpo -b sample.ty Trip unused >/dev/null && test -s Trip.vob'
run 'kelpo -b -c fa.cut sample.ty cut unused >out.txt 2>&1 && test -s cut.vob && ! grep -q "FRAMEDEC ERROR\|open the FRAMEDEC" out.txt'
run 'mkdir dvd && vexlin-dvd -y -o dvd -t /usr/share/vexlin/templates/TWOCOL.TMP -T Trip Trip.vob >/dev/null 2>&1 && test -s dvd/VIDEO_TS/VIDEO_TS.IFO'
version=$(dpkg-deb -f "$deb" Version)
for program in kelpo chunkslice subpack vexlin-net vexlin-dvd recsim telsim vexlin cutdesk; do
    run "$program -h >/dev/null 2>&1; test \$? -lt 128"
    run "test \"\$($program --version)\" = '$program $version'"
done
for program in vexlin cutdesk; do
    # Still running after three seconds: it started and waits for its user.
    run "QT_QPA_PLATFORM=offscreen timeout 3 $program >/dev/null 2>&1; test \$? -eq 124"
done
rm -rf "$root/tmp/run"

echo "== apt-get purge vexlin, autoremove"
in_root apt-get purge -y -qq vexlin >/dev/null
in_root apt-get autoremove --purge -y -qq >/dev/null
listing >"$root/tmp/after"
if ! diff -u "$root/tmp/before" "$root/tmp/after"; then
    echo "package-install-check: the system differs after the removal (above)" >&2
    exit 1
fi
if left=$(cd "$root" && find . -xdev -path ./proc -prune -o -path ./tmp -prune -o -iname '*vexlin*' -print) &&
    [ -n "$left" ]; then
    echo "package-install-check: left behind: $left" >&2
    exit 1
fi
echo "package-install-check: $name installed, ran and went without a trace"
