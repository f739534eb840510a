#!/usr/bin/env bash
# Installs what is missing, builds, starts the local classroom service and the
# client pointed at it, and prints the demo accounts. The service stops when
# the client ends. With --remote the client uses the configured service instead; with --join
# another client starts against the local service an earlier run.sh is running.
#
# What is current is skipped after a quick check (about 0.2 s together; the README gives the
# time to the window): the package check runs again only when the package list or the installed
# packages changed, CMake configures only a build folder not configured as the plain build of
# scripts/test.sh (Ninja configures again by itself when a CMake file changed), and the build
# runs only when a file of the tree is newer than the last build this script finished. A line
# is printed before each long step.
#
# Sound and pictures go through the service's own media server (Janus), whose ICE needs a
# network interface other than loopback: the script names one (VX_MEDIA_INTERFACE=name to
# choose, VX_MEDIA_INTERFACE=off for none) and says before the client starts whether media
# is on and over which interface, or that it is off and why.

# The interface for media: VX_MEDIA_INTERFACE when set, else the IPv4 default route's when it
# is up with an IPv4 address (the one this machine's traffic takes), else none (the service
# then takes the first usable interface, or runs classes without media and says why).
# `ip` is $VX_IP when set, so its test can hand it a machine's routes.
media_interface() {
  if [[ -n "${VX_MEDIA_INTERFACE:-}" ]]; then
    printf '%s\n' "$VX_MEDIA_INTERFACE"
    return 0
  fi
  local ip="${VX_IP:-ip}" dev
  dev="$("$ip" -4 -o route show default 2>/dev/null | sed -n 's/^default .*\bdev \([^ ]*\).*/\1/p' | head -n 1)"
  if [[ -n "$dev" && "$dev" != "lo" ]] && "$ip" -4 -o addr show dev "$dev" up 2>/dev/null | grep -q ' inet '; then
    printf '%s\n' "$dev"
  fi
  return 0
}

# What the user is told of sound and pictures, from the service's "Media: " line.
media_message() {
  local line="$1" why ice
  case "$line" in
    "Media: Janus "*)
      ice="$(sed -n 's/.* ICE on \(.*\), no STUN.*/\1/p' <<<"$line")"
      echo "run.sh: sound and pictures ON: through the local media server (Janus VideoRoom), carried over ${ice:-a local interface}."
      ;;
    "Media: off ("*)
      why="${line#Media: off (}"
      why="${why%); *}"
      echo "run.sh: sound and pictures OFF ($why): classes run without sound or camera."
      if [[ "$why" == *loopback* ]]; then
        echo "run.sh:   The media server offers no ICE candidates on loopback, and no other usable network interface"
        echo "run.sh:   is up here. A pair of virtual interfaces carries media within this machine (as root):"
        echo "run.sh:     ip link add vxlocal0 type veth peer name vxlocal1 && ip addr add 10.98.0.1/24 dev vxlocal0 &&"
        echo "run.sh:     ip link set vxlocal0 up && ip link set vxlocal1 up"
        echo "run.sh:   then start again (or name an interface with VX_MEDIA_INTERFACE=name)."
      elif [[ "$why" != "turned off" ]]; then
        echo "run.sh:   Name another interface with VX_MEDIA_INTERFACE=name, or VX_MEDIA_INTERFACE=off to run without."
      fi
      ;;
    *)
      echo "run.sh: sound and pictures: the local service did not say whether they run (see its log)."
      ;;
  esac
}

# What the build makes: the client, the local service and every program and plug-in that lies
# beside the client (the updater, the log uploader, the message channel, the shape recogniser,
# the video filter and the screen recorder).
run_targets() {
  echo classroom localservice refitter logcourier reliable figurelens facegloss screentaper
}

# The service's ready line from its output file; nothing (and no complaint) while the file is
# not there yet.
ready_line() {
  grep -s -m1 '^localservice ready ' "$1" || true
}

# A --join client's data, settings and cache folder: the first of BASE/1, BASE/2, ... that no
# running client holds, kept from one run to the next, so each remembers its own account. Sets
# JOIN_FOLDER and keeps it locked through file descriptor JOIN_LOCK (inherited by the client)
# until the shell ends.
take_join_folder() {
  local base="$1" n dir
  JOIN_FOLDER=""
  for n in $(seq 1 64); do
    dir="$base/$n"
    mkdir -p "$dir" || return 1
    exec {JOIN_LOCK}>>"$dir/lock"
    if flock -n "$JOIN_LOCK"; then
      chmod 700 "$dir"
      JOIN_FOLDER="$dir"
      return 0
    fi
    exec {JOIN_LOCK}>&-
  done
  return 1
}

# Sourced (by its test): the functions only.
[[ "${BASH_SOURCE[0]}" == "$0" ]] || return 0

set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

REMOTE=0
JOIN=0
ARGS=()
for arg in "$@"; do
  case "$arg" in
    --remote) REMOTE=1 ;;
    --join) JOIN=1 ;;
    *) ARGS+=("$arg") ;;
  esac
done

# The same build folder and configuration as `scripts/test.sh --plain`.
# shellcheck source=scripts/plain-config.sh
source "$ROOT/scripts/plain-config.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE="${BUILD_TYPE:-Debug}"
mkdir -p "$BUILD"
CLIENT="$BUILD/kevrin/classroom"
SERVICE="$BUILD/localservice/localservice"
# Where a running local service of this script is noted for --join: its pid, HTTP and push addresses.
RUNNING="$BUILD/.run-service"

# --join: one more client against the local service another run.sh started, with a runtime and
# temporary folder of its own (a client in the same ones would only bring the first to the front).
if ((JOIN)); then
  read -r RUN_PID HTTP PUSH <"$RUNNING" 2>/dev/null || true
  if [[ -z "${RUN_PID:-}" ]] || ! kill -0 "$RUN_PID" 2>/dev/null || [[ ! -x "$CLIENT" ]]; then
    echo "run.sh: no local service of scripts/run.sh is running: start one with scripts/run.sh first" >&2
    exit 1
  fi
  OWN="$(mktemp -d)"
  chmod 700 "$OWN"
  mkdir -p "$OWN/runtime" "$OWN/tmp"
  chmod 700 "$OWN/runtime"
  trap 'rm -rf "$OWN"' EXIT
  # Its own data and settings: the account it remembers is its own, not the last one signed in
  # on any client.
  if ! take_join_folder "$BUILD/.run-join"; then
    echo "run.sh: no free data folder under $BUILD/.run-join for another client" >&2
    exit 1
  fi
  echo "run.sh: another client against the local service on $HTTP (push $PUSH); its data in $JOIN_FOLDER."
  status=0
  XDG_RUNTIME_DIR="$OWN/runtime" TMPDIR="$OWN/tmp" XDG_DATA_HOME="$JOIN_FOLDER/data" \
    XDG_CONFIG_HOME="$JOIN_FOLDER/config" XDG_CACHE_HOME="$JOIN_FOLDER/cache" \
    VX_SERVER_OVERRIDE="$HTTP" VX_PUSH_OVERRIDE="$PUSH" \
    "$CLIENT" noCheckUpdate ${ARGS[@]+"${ARGS[@]}"} || status=$?
  exit "$status"
fi

# The packages: checked again when install-deps.sh or dpkg's database changed since the last
# check that passed.
DEPS_STAMP="$BUILD/.run-deps-checked"
DEPS_KEY="$(cksum < scripts/install-deps.sh) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo none)"
if [[ ! -f "$DEPS_STAMP" || "$(cat "$DEPS_STAMP")" != "$DEPS_KEY" ]]; then
  echo "run.sh: checking the Debian packages the build and the client need..."
  bash scripts/install-deps.sh
  # Installing changes dpkg's database: the key is taken again.
  echo "$(cksum < scripts/install-deps.sh) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo none)" >"$DEPS_STAMP"
fi

# Configuring: only a build folder without build files, or one configured otherwise than the
# plain build.
if ! plain_configured "$BUILD" "$BUILD_TYPE"; then
  echo "run.sh: configuring the build in $BUILD (CMake)..."
  plain_configure "$BUILD" "$BUILD_TYPE"
fi

# Building: skipped when no file or folder of the tree (build folders and .git aside) is newer
# than the last build this script finished; a folder's time changes when files come or go.
# The shape recogniser plug-in and its model go beside the client, which loads them at run time.
BUILD_STAMP="$BUILD/.run-built"
changed=1
if [[ -f "$BUILD_STAMP" && -x "$CLIENT" && -x "$SERVICE" && "$(cat "$BUILD_STAMP")" == "$BUILD_TYPE" ]]; then
  changed="$(find "$ROOT" \( -path "$ROOT/.git" -o -path "$ROOT/build" -o -path "$ROOT/build-*" -o -path "$BUILD" \) \
    -prune -o -newer "$BUILD_STAMP" -print -quit | wc -l)"
fi
if ((changed)); then
  echo "run.sh: building the client, the local service and the programs beside them (the first build takes long)..."
  # Stamped with the time the build began: a file changed while it ran counts next time.
  echo "$BUILD_TYPE" >"$BUILD_STAMP.new"
  # shellcheck disable=SC2046
  cmake --build "$BUILD" -j "$(nproc)" --target $(run_targets)
  mv "$BUILD_STAMP.new" "$BUILD_STAMP"
fi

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
  rm -f "$RUNNING"
  rm -rf "$STATE"
}
trap cleanup EXIT

SERVICE_ARGS=()
MEDIA_INTERFACE="$(media_interface)"
if [[ -n "$MEDIA_INTERFACE" ]]; then
  SERVICE_ARGS+=(--media-interface "$MEDIA_INTERFACE")
fi
# Made here: the background start opens it only once the service's process runs.
: >"$STATE/out"
"$SERVICE" ${SERVICE_ARGS[@]+"${SERVICE_ARGS[@]}"} >"$STATE/out" 2>"$STATE/service.log" &
SERVICE_PID=$!
READY=""
# The service waits up to 10 s for its media server before it reports ready.
for _ in $(seq 1 300); do
  READY="$(ready_line "$STATE/out")"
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
grep -v -e '^localservice ready ' -e '^Media: ' "$STATE/out" || true
HTTP="$(sed -n 's/.* http=\([^ ]*\).*/\1/p' <<<"$READY")"
PUSH="$(sed -n 's/.* push=\([^ ]*\).*/\1/p' <<<"$READY")"
echo "Local service on $HTTP (push $PUSH); its log: $STATE/service.log while it runs."
echo "$SERVICE_PID $HTTP $PUSH" >"$RUNNING"
echo "run.sh: scripts/run.sh --join starts another client against it (a second, a third member)."
media_message "$(grep -m1 '^Media: ' "$STATE/out" || true)"

# Local mode: no update check against the local service.
VX_SERVER_OVERRIDE="$HTTP" VX_PUSH_OVERRIDE="$PUSH" "$CLIENT" noCheckUpdate ${ARGS[@]+"${ARGS[@]}"}
