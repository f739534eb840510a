#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --plain      plain build (the default)
# The plain run of the whole suite then builds the tests whose threads share state once more with
# ThreadSanitizer in build-tsan/ (their own targets only) and runs them.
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

TSAN_TESTS=(tst_camerastrip)
if [[ "$MODE" == plain && ${#CTEST_ARGS[@]} -eq 0 ]]; then
  TSAN_BUILD="${TSAN_BUILD_DIR:-$ROOT/build-tsan}"
  cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON
  cmake --build "$TSAN_BUILD" -j "$JOBS" --target "${TSAN_TESTS[@]}"
  cd "$TSAN_BUILD"
  ctest --output-on-failure -R "^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$"
fi
