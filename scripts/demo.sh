#!/bin/sh
# Installs what is missing, builds the release preset and runs the main job on emulated drives.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh release
exec scripts/main-job.sh build/release
