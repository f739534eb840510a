#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --plain      plain build (the default)
# The plain run of the whole suite then builds the tests whose threads share state once more with
# ThreadSanitizer (build-tsan/) or AddressSanitizer (build-asan/), their own targets only, and
# runs them.
# Other arguments go to ctest (for example -R name).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

MODE=plain
CTEST_ARGS=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) MODE=sanitize ;;
    --plain) MODE=plain ;;
    *) CTEST_ARGS+=("$arg") ;;
  esac
done

bash scripts/install-deps.sh

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
JOBS="$(nproc)"
if [[ "$MODE" == sanitize ]]; then
  BUILD="${BUILD_DIR:-$ROOT/build-asan}"
  SANITIZE=ON
else
  BUILD="${BUILD_DIR:-$ROOT/build}"
  SANITIZE=OFF
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" -DVX_SANITIZE="$SANITIZE"
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "${CTEST_ARGS[@]}"

# Tests whose threads share state, once more with a sanitizer, building only their own targets:
# the camera strip, the canvas's shared-screen view and the replay player with ThreadSanitizer, the device page's
# camera testers and the camera strip (tiles deleted after the strip) with AddressSanitizer.
run_sanitized() { # build folder, CMake option, tests...
  local dir="$1" option="$2"
  shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$option"
  cmake --build "$dir" -j "$JOBS" --target "$@"
  (cd "$dir" && ctest --output-on-failure -R "^($(IFS='|'; echo "$*"))\$")
}
if [[ "$MODE" == plain && ${#CTEST_ARGS[@]} -eq 0 ]]; then
  run_sanitized "${TSAN_BUILD_DIR:-$ROOT/build-tsan}" -DVX_TSAN=ON tst_camerastrip tst_canvasscreenshare tst_replayplayer
  run_sanitized "${ASAN_BUILD_DIR:-$ROOT/build-asan}" -DVX_SANITIZE=ON tst_devicedetect tst_camerastrip
fi
