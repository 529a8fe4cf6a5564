#!/bin/sh
# Installs the Debian packages the build and the tests need (only those missing),
# then configures and builds the given preset (default: release).
set -eu
cd "$(dirname "$0")/.."
preset="${1:-release}"
pkgs=$(grep -v '^#' scripts/packages.txt | grep -v '^$')
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
cmake --preset "$preset"
cmake --build --preset "$preset"
