#!/usr/bin/env bash
# Runs the plain test suite beside a user's running client, once, without reruns: the suite must
# share nothing with the programs of the user who runs it.
#   scripts/test-beside-user.sh                 the whole plain suite
#   scripts/test-beside-user.sh -R 'uploader'   other arguments go to ctest
# A user is played in a home of its own (so this user's real files are left alone), with what a
# desktop gives: a session bus with an unlocked keyring, the temporary folder, no XDG variables
# (the runtime folder is then Qt's fallback in the temporary folder, as on a machine without a
# login session). In that home scripts/run.sh runs, under Xvfb, the local service and the client,
# which signs in from a remembered login; the demo's live class is ended once in that service
# (its default data folder). Then the suite runs in the same environment, and the user's client
# and service must still run afterwards. VX_TEST_JOBS sets the tests run at a time (default 8),
# VX_BUILD_JOBS the build's parallel jobs (default: the number of cores); VX_NO_BUILD=1 runs the
# suite as it is built.
# Prints the counts and the time; exits non-zero when a test failed or the user's programs did not
# come up or did not survive.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# shellcheck source=scripts/plain-config.sh
source "$ROOT/scripts/plain-config.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE="${BUILD_TYPE:-Debug}"
JOBS="${VX_TEST_JOBS:-8}"
TEACHER_PHONE=13800000001 TEACHER_PASSWORD=teach1234
ASSISTANT_PHONE=13800000002 ASSISTANT_PASSWORD=assist1234
LIVE_COURSE=demo-live-maths

say() { echo "test-beside-user: $*"; }
md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }

USER_HOME="$(mktemp -d "${TMPDIR:-/tmp}/vx-user-XXXXXX")"
RUN_PID="" BUS_PID="" KEYRING_PID=""
finish() {
  # The log uploader the client started runs on by itself: it is asked to end over its
  # single-instance socket, as the updater asks.
  python3 - "$USER_HOME/tmp/runtime-$(id -un)/classroom_uploader_$(id -u)" <<'PY' 2>/dev/null || true
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(2)
s.connect(sys.argv[1])
s.sendall(b"app_exit")
s.close()
PY
  # Each leads a process group of its own (set -m below): run.sh's holds the client, the
  # service and Xvfb.
  for pid in "$RUN_PID" "$KEYRING_PID" "$BUS_PID"; do
    if [[ -n "$pid" ]]; then
      kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    fi
  done
  sleep 1
  rm -rf "$USER_HOME"
}
trap finish EXIT

# The user's environment: its home, its temporary folder, nothing of XDG's.
mkdir -p "$USER_HOME/tmp" "$USER_HOME/.local/share/Tovrel" "$USER_HOME/keyring"
USER_ENV=(env -u XDG_RUNTIME_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME
          -u PULSE_SERVER HOME="$USER_HOME" TMPDIR="$USER_HOME/tmp")

if [[ "${VX_NO_BUILD:-0}" != 1 ]]; then
  say "building the plain suite in $BUILD..."
  if ! plain_configured "$BUILD" "$BUILD_TYPE"; then
    plain_configure "$BUILD" "$BUILD_TYPE"
  fi
  cmake --build "$BUILD" -j "${VX_BUILD_JOBS:-$(nproc)}"
fi

# The user's desktop: a session bus with an unlocked keyring on it.
cat > "$USER_HOME/keyring/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$USER_HOME/keyring/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
set -m
dbus-daemon --config-file="$USER_HOME/keyring/bus.conf" --nofork --print-address=1 > "$USER_HOME/keyring/address" \
  2> "$USER_HOME/keyring/bus.log" &
BUS_PID=$!
for _ in $(seq 1 100); do [[ -s "$USER_HOME/keyring/address" ]] && break; sleep 0.1; done
BUS="$(head -n1 "$USER_HOME/keyring/address")"
[[ "$BUS" == unix:* ]] || { say "the user's session bus did not start"; exit 1; }
USER_ENV+=(DBUS_SESSION_BUS_ADDRESS="$BUS")
printf 'user-keyring-password' | "${USER_ENV[@]}" XDG_DATA_HOME="$USER_HOME/keyring" XDG_RUNTIME_DIR="$USER_HOME/keyring" \
  gnome-keyring-daemon --unlock --components=secrets --foreground > /dev/null 2>&1 &
KEYRING_PID=$!
for _ in $(seq 1 100); do
  "${USER_ENV[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done

# A login the client remembers, as an older version kept it: it signs in by itself at start.
printf '[user_info]\naccount=%s\npwd=%s\nflag=2\n' "$TEACHER_PHONE" "$(md5 "$TEACHER_PASSWORD")" \
  > "$USER_HOME/.local/share/Tovrel/userdata.ini"

say "starting scripts/run.sh as the user (service and signed-in client under Xvfb)..."
"${USER_ENV[@]}" VX_MEDIA_INTERFACE=off xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  bash scripts/run.sh > "$USER_HOME/run.out" 2>&1 &
RUN_PID=$!
SERVICE_LOG="" HTTP=""
for _ in $(seq 1 600); do
  line="$(grep -m1 '^Local service on ' "$USER_HOME/run.out" || true)"
  if [[ -n "$line" ]]; then
    HTTP="$(sed -n 's/^Local service on \([^;]*\) (push.*/\1/p' <<<"$line")"
    SERVICE_LOG="$(sed -n 's/.*its log: \(.*\) while it runs\./\1/p' <<<"$line")"
    break
  fi
  kill -0 "$RUN_PID" 2>/dev/null || break
  sleep 0.5
done
if [[ -z "$HTTP" || -z "$SERVICE_LOG" ]]; then
  cat "$USER_HOME/run.out" >&2
  say "scripts/run.sh did not start the local service"
  exit 1
fi
# The client's own sign-in, as the service logs it (the account's uid from the demo data).
TEACHER_UID="$(python3 -c 'import json, sys
print(next(a["uid"] for a in json.load(open(sys.argv[1]))["accounts"] if a["phone"] == sys.argv[2]))' \
  localservice/demodata.json "$TEACHER_PHONE")"
for _ in $(seq 1 120); do
  grep -q "uid $TEACHER_UID signed in with a password" "$SERVICE_LOG" 2>/dev/null && break
  sleep 0.5
done
grep -q "uid $TEACHER_UID signed in with a password" "$SERVICE_LOG" 2>/dev/null || {
  tail -n 20 "$USER_HOME/run.out" >&2
  say "the user's client did not sign in"
  exit 1
}
say "the user's client signed in (uid $TEACHER_UID) against $HTTP"

# The demo's live class ended once, by its assistant, in the user's service.
answer="$(curl -s -X POST -H 'Content-Type: application/json' \
  -d "{\"phone\":\"$ASSISTANT_PHONE\",\"pwd\":\"$(md5 "$ASSISTANT_PASSWORD")\"}" "http://$HTTP/user/auth/login")"
uid="$(sed -n 's/.*"uid": *\([0-9]*\).*/\1/p' <<<"$answer")"
token="$(sed -n 's/.*"token": *"\([^"]*\)".*/\1/p' <<<"$answer")"
over="$(curl -s -X POST -H 'Content-Type: application/json' -H "vx-uid: $uid" -H "vx-token: $token" \
  -d "{\"course_id\":\"$LIVE_COURSE\"}" "http://$HTTP/localservice/class_over")"
grep -q '"code": *0' <<<"$over" || { say "the class could not be ended: $over"; exit 1; }
say "the demo class $LIVE_COURSE was ended in the user's service; its data folder: $USER_HOME/.local/share/localservice"

say "running the plain suite beside them, $JOBS at a time, no reruns..."
start=$(date +%s)
status=0
(cd "$BUILD" && "${USER_ENV[@]}" ctest --output-on-failure -j "$JOBS" "$@") | tee "$USER_HOME/ctest.out" || status=$?
took=$(($(date +%s) - start))
summary="$(grep -E '^[0-9]+% tests passed' "$USER_HOME/ctest.out" || true)"

# The user's client still holds its single-instance socket, and its service still answers.
alive=1
kill -0 "$RUN_PID" 2>/dev/null || alive=0
[[ -S "$USER_HOME/tmp/runtime-$(id -un)/classroom_$(id -u)" ]] || alive=0
curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -d '{}' "http://$HTTP/user/auth/login" || alive=0
say "${summary:-no ctest summary}; $took s"
if ((!alive)); then
  say "the user's client or service did not survive the suite"
  status=1
fi
exit "$status"
