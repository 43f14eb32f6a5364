#!/bin/sh
# Builds the project with warnings as errors and runs every test (unit, widget, e2e).
# The e2e tests start their own Xvfb, window manager and servers on free displays and ports.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci "$@"
