#!/usr/bin/env bash
# Installs what is missing, builds, starts the local classroom service and the
# client pointed at it, and prints the demo accounts. The service stops when
# the client ends. With --remote the client uses the configured service instead.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh

REMOTE=0
ARGS=()
for arg in "$@"; do
  if [[ "$arg" == "--remote" ]]; then REMOTE=1; else ARGS+=("$arg"); fi
done

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
BUILD="${BUILD_DIR:-$ROOT/build}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}"
# The shape recogniser plug-in and its model go beside the client, which loads them at run time.
cmake --build "$BUILD" -j "$(nproc)" --target classroom localservice figurelens
CLIENT="$BUILD/kevrin/classroom"
SERVICE="$BUILD/localservice/localservice"
if [[ ! -x "$CLIENT" ]]; then
  echo "run.sh: the classroom client is not built yet" >&2
  exit 1
fi
if ((REMOTE)); then
  exec "$CLIENT" ${ARGS[@]+"${ARGS[@]}"}
fi

STATE="$(mktemp -d)"
SERVICE_PID=""
cleanup() {
  if [[ -n "$SERVICE_PID" ]] && kill -0 "$SERVICE_PID" 2>/dev/null; then
    kill "$SERVICE_PID"
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  rm -rf "$STATE"
}
trap cleanup EXIT

"$SERVICE" >"$STATE/out" 2>"$STATE/service.log" &
SERVICE_PID=$!
READY=""
for _ in $(seq 1 100); do
  READY="$(grep -m1 '^localservice ready ' "$STATE/out" || true)"
  [[ -n "$READY" ]] && break
  if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
    cat "$STATE/service.log" >&2
    echo "run.sh: the local service did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z "$READY" ]]; then
  echo "run.sh: the local service did not report ready" >&2
  exit 1
fi
grep -v '^localservice ready ' "$STATE/out"
HTTP="$(sed -n 's/.* http=\([^ ]*\).*/\1/p' <<<"$READY")"
PUSH="$(sed -n 's/.* push=\([^ ]*\).*/\1/p' <<<"$READY")"
echo "Local service on $HTTP (push $PUSH); its log: $STATE/service.log while it runs."

# Local mode: no update check against the local service.
VX_SERVER_OVERRIDE="$HTTP" VX_PUSH_OVERRIDE="$PUSH" "$CLIENT" noCheckUpdate ${ARGS[@]+"${ARGS[@]}"}
