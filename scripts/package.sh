#!/usr/bin/env bash
# Builds the Debian package: a Release build of its own (with Debian's
# hardening flags, without the tests) in BUILD_DIR, packed by CPack, and
# leaves vexlin_VERSION_ARCH.deb in OUTDIR (it prints the path).
# Usage: scripts/package.sh OUTDIR [BUILD_DIR]   (default BUILD_DIR: build-package)
set -euo pipefail
out_dir=${1:?usage: scripts/package.sh OUTDIR [BUILD_DIR]}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
cd "$(dirname "$0")/.."
build_dir=${2:-build-package}
scripts/install-deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVEXLIN_TESTS=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
rm -rf "$build_dir/package"
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >/dev/null)
shopt -s nullglob
debs=("$build_dir"/package/vexlin_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: expected one vexlin_*.deb in $build_dir/package, found ${#debs[@]}" >&2; exit 1; }
name=$(basename "${debs[0]}")
cp -f "${debs[0]}" "$out_dir/$name"
echo "$out_dir/$name"
