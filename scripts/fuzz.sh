#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for a while.
# Not part of CI. FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if ! command -v clang++ >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang
fi

BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
cmake -S "$ROOT/tests/fuzz" -B "$BUILD" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$(nproc)"

SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
for target in fuzz_messageparser fuzz_reliablewindow fuzz_socketstream fuzz_roomframe fuzz_inkrecord; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${SECONDS_PER_TARGET}s)"
  "$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=70000 "$corpus"
done

# Sync command codec: starts from the seeds and the key dictionary in tests/fuzz.
target=fuzz_synctypeconvert
corpus="$BUILD/corpus/$target"
mkdir -p "$corpus"
echo "== $target (${SECONDS_PER_TARGET}s)"
"$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 \
  -dict="$ROOT/tests/fuzz/synctypeconvert.dict" "$corpus" "$ROOT/tests/fuzz/synctypeconvert_seeds"

# Board data file reader: starts from saved boards in tests/fuzz.
target=fuzz_boarddatafile
corpus="$BUILD/corpus/$target"
mkdir -p "$corpus"
echo "== $target (${SECONDS_PER_TARGET}s)"
"$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=8192 "$corpus" "$ROOT/tests/fuzz/boarddatafile_seeds"

# Cloud-drive replies. Qt 5.15's JSON reader leaks the container of a key that repeats,
# so leaks are not looked for here.
target=fuzz_netdiskreply
corpus="$BUILD/corpus/$target"
mkdir -p "$corpus"
echo "== $target (${SECONDS_PER_TARGET}s)"
ASAN_OPTIONS=detect_leaks=0 "$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=70000 -detect_leaks=0 "$corpus"

# Record files of classes: starts from the seeds made by tools/make_replay_seeds.py.
target=fuzz_replayfile
corpus="$BUILD/corpus/$target"
mkdir -p "$corpus"
echo "== $target (${SECONDS_PER_TARGET}s)"
"$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=70000 "$corpus" "$ROOT/tests/fuzz/replayfile_seeds"

# Their media section, and the media server's recording files it is made from.
for target in fuzz_replaymedia fuzz_mediaserverrecording; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${SECONDS_PER_TARGET}s)"
  "$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=70000 "$corpus" "$ROOT/tests/fuzz/${target#fuzz_}_seeds"
done

# Courseware package unpacking.
target=fuzz_coursewareunpack
corpus="$BUILD/corpus/$target"
mkdir -p "$corpus"
echo "== $target (${SECONDS_PER_TARGET}s)"
"$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 "$corpus" "$ROOT/tests/fuzz/coursewareunpack_seeds"
