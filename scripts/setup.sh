#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine (as root) and builds the program and the tests
# into build/. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/deps.sh

# The local service's packages, pinned by its lock file.
if [ ! -d service/node_modules ] || [ service/package-lock.json -nt service/node_modules/.package-lock.json ]; then
  (cd service && npm ci --no-audit --no-fund --loglevel=error)
fi

bash service/make-cert.sh "$root/build/certs"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${TOVI_BUILD_TYPE:-RelWithDebInfo}" ${TOVI_CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$(nproc)"
