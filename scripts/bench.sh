#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs each of them.
#   scripts/bench.sh                      every benchmark
#   scripts/bench.sh logwriter netdisk    only these (bench_ may be left off); only they are built
# VX_BENCH_JOBS sets the build's parallel jobs (default: the number of cores).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
# The log writer benchmark measures against spdlog when it can be installed.
if ! dpkg-query -W -f='${Status}' libspdlog-dev 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""; if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libspdlog-dev \
    || echo "bench.sh: libspdlog-dev not installed, no spdlog reference" >&2
fi
# The screen recorder benchmark measures against the ffmpeg command when it can be installed.
if ! dpkg-query -W -f='${Status}' ffmpeg 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""; if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends ffmpeg \
    || echo "bench.sh: ffmpeg not installed, plain libx264 reference" >&2
fi
# The PDF rendering benchmark measures against Poppler's pdftoppm.
if ! dpkg-query -W -f='${Status}' poppler-utils 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""; if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends poppler-utils \
    || echo "bench.sh: poppler-utils not installed, no pdftoppm reference" >&2
fi
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON
WANTED=()
for name in "$@"; do WANTED+=("bench_${name#bench_}"); done
if ((${#WANTED[@]} == 0)); then
  cmake --build "$BUILD" -j "${VX_BENCH_JOBS:-$(nproc)}"
  PROGRAMS=("$BUILD"/bench/bench_*)
else
  cmake --build "$BUILD" -j "${VX_BENCH_JOBS:-$(nproc)}" --target vx_testworld "${WANTED[@]}"
  PROGRAMS=()
  for name in "${WANTED[@]}"; do PROGRAMS+=("$BUILD/bench/$name"); done
fi
# The benchmarks that need an X display run in Xvfb's, as the tests that need one do. Each runs,
# with all it starts, in folders of its own (home, XDG, runtime and temporary folders), as a
# test does: nothing of the user's running client or service is read or shared.
FAILED=()
# Every goal line of every benchmark ("goal ...: ...: MISSED", "goal ...: no figure (...)",
# "figure ...: none (...)"), gathered for the summary at the end.
VERDICTS="$(mktemp)"
trap 'rm -f "$VERDICTS"' EXIT
WORLD="$BUILD/tests/support/vx_testworld"
XVFB=("$WORLD" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
for b in "${PROGRAMS[@]}"; do
  name="$(basename "$b")"
  if [[ ! -x "$b" ]]; then
    FAILED+=("$b")
    echo "$name: not built" >>"$VERDICTS"
    continue
  fi
  # The load it starts under: figures taken on a busy machine move by tens of percent.
  echo "== $name (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  OUT="$(mktemp)"
  status=0
  case "$name" in
    # An OpenGL context (facegloss); the share view's OpenGL display and screen capture
    # (screenshare); the camera strip's tiles at the size a 1920-wide screen gives them
    # (camerastrip).
    bench_facegloss | bench_screenshare | bench_camerastrip) "${XVFB[@]}" "$b" 2>&1 | tee "$OUT" || status=$? ;;
    # Live sound and pictures through the local service's media server, inside a private
    # network namespace it makes itself (it says so and stops when none can be made here).
    bench_mediaroom) "$WORLD" "$b" --seconds 15 --subscribers 1,10,30 2>&1 | tee "$OUT" || status=$? ;;
    *) "$WORLD" "$b" 2>&1 | tee "$OUT" || status=$? ;;
  esac
  ((status == 0)) || FAILED+=("$b")
  grep -E '^(goal .*: MISSED$|goal .*: no figure \(|figure .*: none \()' "$OUT" | sed "s/^/$name: /" >>"$VERDICTS" || true
  rm -f "$OUT"
done
# A benchmark that could not give its figures (a goal without one, an output that differed
# from its anchor's) says why and exits non-zero; the others still run. Each prints "goal ...:
# met" or "MISSED" per goal (README, the benchmark goals); a goal MISSED fails the run too.
if [[ -s "$VERDICTS" ]]; then
  echo "bench.sh: goals MISSED or without a figure:" >&2
  sed 's/^/  /' "$VERDICTS" >&2
fi
if ((${#FAILED[@]} > 0)); then
  echo "bench.sh: no full figures from: ${FAILED[*]##*/}" >&2
fi
if [[ -s "$VERDICTS" ]] || ((${#FAILED[@]} > 0)); then
  exit 1
fi
