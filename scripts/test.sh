#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
#   scripts/test.sh              all three runs below, one after the other (what CI runs)
#   scripts/test.sh --plain      the plain Debug build in build/ and the whole suite
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#                                and the whole suite (VX_SANITIZE_SHARE=half: only the half of the
#                                tests that recent changes touch most, with their own targets; the
#                                default on machines of fewer than four cores, where the whole
#                                sanitized suite does not fit beside the plain one in CI's time)
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/ of the tests that run threads
#                                of ours, their own targets only
# Other arguments go to ctest (for example -R name); with them and no mode, only the plain run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

MODES=()
CTEST_ARGS=()
for arg in "$@"; do
  case "$arg" in
    --plain) MODES+=(plain) ;;
    --sanitize) MODES+=(sanitize) ;;
    --tsan) MODES+=(tsan) ;;
    *) CTEST_ARGS+=("$arg") ;;
  esac
done
if ((${#MODES[@]} == 0)); then
  if ((${#CTEST_ARGS[@]} == 0)); then MODES=(plain sanitize tsan); else MODES=(plain); fi
fi

bash scripts/install-deps.sh

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# The compiler's own -MD output gives ccache the headers, so a miss is not preprocessed first.
export CCACHE_DEPEND=1
JOBS="$(nproc)"
# The plain suite spends most of its time waiting (class members, the network, pictures at a
# fixed rate), so it runs more tests at a time than there are cores: on two cores, eight at a time
# took 5.6 min where two took 12.9, all passing. The sanitized runs keep one per core.
PLAIN_TEST_JOBS="${VX_TEST_JOBS:-$((JOBS > 8 ? JOBS : 8))}"
BUILD_TYPE="${BUILD_TYPE:-Debug}"

# The tests whose threads share state with ours: the room library and its peers, the device
# watch of the media engine, the HTTP worker's requests and transfers against the loopback test
# server, the drive listing's reader, the upload engines, the log writer, the replay player, the
# PDF pages rendered ahead, the camera strip, screen sharing and recording, the message channel,
# media signalling (the room library's transports and the service's link to the media server), the
# service's hand-off from its HTTP workers to its main thread.
# (The media tests that send pictures and sound between members do not run here: under the
# sanitizer GStreamer's pipelines fall far below the picture rates those tests check, and a class
# call outlasts its time.)
TSAN_TESTS=(
  tst_orvixroom tst_networkroomtransport tst_peekernetwork tst_orvixsound tst_orvixdevices
  tst_replayplayer tst_replayplayermedia tst_zoneframerelay tst_zoneframewrapper
  tst_httprequest tst_networkmanager tst_httpshutdown tst_httplatecurl tst_downloadqueue
  tst_filesystemhttphelper tst_pdfboardview
  tst_uploader tst_skyhaul
  tst_log tst_logfront
  tst_camerastrip tst_canvasscreenshare tst_videodisplayopenglwidget tst_screencapture tst_screengrabber tst_mediafilerecorder
  tst_reliablechannel tst_reliablesoak
  tst_mediasignalling tst_januslink tst_threadhandoff
)

stamp() { echo "== $(date +%T) $*"; }

# run_ctest DIR JOBS [ctest arguments]: the tests of a build folder, JOBS at a time. The class
# and media tests wait on their peers with fixed timeouts; on a machine slowed by others they can
# run out beside a full set of parallel tests. Those that failed are run once more, one at a time,
# and the run fails if any fails again; a run with many failures is not repeated.
run_ctest() {
  local dir="$1" jobs="$2"
  shift 2
  local failed="$dir/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") && return 0
  [[ -s "$failed" ]] || return 1
  local names
  names=$(cut -d: -f2 "$failed" | tr '\n' ' ')
  if (($(wc -l < "$failed") > 8)); then
    echo "== too many tests failed to run them again: $names"
    return 1
  fi
  stamp "run again one at a time: $names"
  (cd "$dir" && ctest --output-on-failure -j 1 --rerun-failed "$@") || return 1
  echo "== passed when run alone, failed beside the others: $names"
}

# CTest starts the longest tests first when it knows their times from an earlier run; a fresh
# build folder takes them from scripts/test-times.txt (names and seconds of a plain run), so the
# long class tests do not start last and run on alone.
seed_test_times() {
  local file="$1/Testing/Temporary/CTestCostData.txt"
  if [[ ! -f "$file" ]]; then
    mkdir -p "$(dirname "$file")"
    awk 'NF == 2 { print $1, 1, $2 }' "$ROOT/scripts/test-times.txt" > "$file"
  fi
}

# The plain build's configuration, shared with scripts/run.sh.
# shellcheck source=scripts/plain-config.sh
source "$ROOT/scripts/plain-config.sh"

run_plain() {
  local dir="${BUILD_DIR:-$ROOT/build}"
  stamp "plain build in $dir"
  plain_configure "$dir" "$BUILD_TYPE"
  cmake --build "$dir" -j "$JOBS"
  stamp "plain suite"
  seed_test_times "$dir"
  run_ctest "$dir" "$PLAIN_TEST_JOBS" "${CTEST_ARGS[@]}"
}

run_sanitize() {
  local dir="${ASAN_BUILD_DIR:-$ROOT/build-asan}"
  local share="${VX_SANITIZE_SHARE:-}"
  if [[ -z "$share" ]]; then
    if ((JOBS < 4)); then share=half; else share=all; fi
  fi
  stamp "AddressSanitizer + UndefinedBehaviorSanitizer build in $dir ($share of the suite)"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_TSAN=OFF
  if [[ "$share" == half ]]; then
    local names=() targets=() name target
    while IFS=$'\t' read -r name target; do
      names+=("$name")
      targets+=("$target")
    done < <(python3 "$ROOT/scripts/changed-tests.py" "$dir")
    echo "sanitized share: ${names[*]}"
    cmake --build "$dir" -j "$JOBS" --target $(printf '%s\n' "${targets[@]}" | sort -u)
    stamp "sanitized suite, half"
    seed_test_times "$dir"
    run_ctest "$dir" "$JOBS" -R "^($(IFS='|'; echo "${names[*]}"))\$" "${CTEST_ARGS[@]}"
  else
    cmake --build "$dir" -j "$JOBS"
    stamp "sanitized suite"
    seed_test_times "$dir"
    run_ctest "$dir" "$JOBS" "${CTEST_ARGS[@]}"
  fi
}

run_tsan() {
  local dir="${TSAN_BUILD_DIR:-$ROOT/build-tsan}"
  stamp "ThreadSanitizer build in $dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON -DVX_SANITIZE=OFF
  cmake --build "$dir" -j "$JOBS" --target "${TSAN_TESTS[@]}"
  stamp "thread tests under ThreadSanitizer"
  seed_test_times "$dir"
  run_ctest "$dir" "$JOBS" -R "^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$"
}

for mode in "${MODES[@]}"; do
  "run_$mode"
done
stamp "done"
