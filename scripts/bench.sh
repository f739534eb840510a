#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs each of them.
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
cmake --build "$BUILD" -j "$(nproc)"
for b in "$BUILD"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    # Needs an X display for its OpenGL context.
    bench_facegloss) xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$b" ;;
    # Live sound and pictures through the local service's media server, inside a private
    # network namespace it makes itself (it says so and stops when none can be made here).
    bench_mediaroom) "$b" --seconds 15 --subscribers 1,10,30 ;;
    *) "$b" ;;
  esac
done
