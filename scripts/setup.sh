#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine (as root) and builds into build/: the targets
# named in TOVI_BUILD_TARGETS (the run command asks for the program and the sign-in tool only),
# else everything, tests and benchmarks included. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/deps.sh

# The local service's packages, pinned by its lock file.
if [ ! -d service/node_modules ] || [ service/package-lock.json -nt service/node_modules/.package-lock.json ]; then
  (cd service && npm ci --no-audit --no-fund --loglevel=error)
fi

bash service/make-cert.sh "$root/build/certs"

# The link detection script, pinned by its lock file, into the build tree; the build makes it
# into an embedded resource.
npm_dir=build/npm/autolinker
if [ ! -f "$npm_dir/node_modules/autolinker/dist/autolinker.js" ] \
   || [ assets/autolinker/package-lock.json -nt "$npm_dir/node_modules/.package-lock.json" ]; then
  mkdir -p "$npm_dir"
  cp assets/autolinker/package.json assets/autolinker/package-lock.json "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

jobs=$(nproc)
# shellcheck disable=SC2086  # the arguments are lists on purpose
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${TOVI_BUILD_TYPE:-RelWithDebInfo}" -DTOVI_PCH=OFF \
      ${TOVI_CMAKE_ARGS:-} >/dev/null
# shellcheck disable=SC2086
cmake --build build -j "$jobs" ${TOVI_BUILD_TARGETS:+--target $TOVI_BUILD_TARGETS}
