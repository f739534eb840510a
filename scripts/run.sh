#!/usr/bin/env bash
# Installs what is missing, builds and starts the client.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
BUILD="${BUILD_DIR:-$ROOT/build}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}"
cmake --build "$BUILD" -j "$(nproc)"
CLIENT="$BUILD/kevrin/classroom"
if [[ ! -x "$CLIENT" ]]; then
  echo "run.sh: the classroom client is not built yet" >&2
  exit 1
fi
exec "$CLIENT" "$@"
