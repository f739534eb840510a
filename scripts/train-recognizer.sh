#!/usr/bin/env bash
# Trains the shape recogniser's model and writes figurelens/model/shape.onnx (commit it).
# Installs Debian's python3-torch when missing; CI never runs this. The sets come from the
# recogniser's own renderer with fixed seeds, and training is seeded, so a run repeats.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# python3-torch is large and only training needs it: it is not in the build's list.
bash scripts/install-deps.sh python3-torch

TRAIN_SEED=101
CHECK_SEED=202
TORCH_SEED=303
TRAIN_PER_KIND="${TRAIN_PER_KIND:-4000}"
CHECK_PER_KIND="${CHECK_PER_KIND:-500}"

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
BUILD="${BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}"
cmake --build "$BUILD" -j 4 --target shapegen

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/tools/shapegen/shapegen" --seed "$TRAIN_SEED" --per-kind "$TRAIN_PER_KIND" --out "$WORK/train.bin"
"$BUILD/tools/shapegen/shapegen" --seed "$CHECK_SEED" --per-kind "$CHECK_PER_KIND" --out "$WORK/check.bin"
# Debian's interpreter: another python3 earlier on PATH may not see python3-torch.
/usr/bin/python3 tools/shapegen/train_shape_model.py --train "$WORK/train.bin" --val "$WORK/check.bin" \
  --seed "$TORCH_SEED" --threads 3 --out "$ROOT/figurelens/model/shape.onnx"
