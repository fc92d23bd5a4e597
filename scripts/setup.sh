#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing
# when they are all present, so it is cheap to call before every build.
set -e

PACKAGES="g++ make cmake pkg-config libxerces-c-dev libzip-dev zipcmp zipmerge ziptool \
libgtest-dev zip unzip gzip valgrind clang libclang-rt-14-dev libxml2-dev \
libpugixml-dev libcurl4-gnutls-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev bzip2 xz-utils zstd \
python3 python3-dev pybind11-dev python3-pytest python3-lxml python3-dask python3-distributed"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet; only refresh them when the
# first attempt cannot find a package.
$SUDO apt-get install -y --no-install-recommends $missing || {
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends $missing
}
