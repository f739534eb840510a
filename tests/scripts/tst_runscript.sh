#!/usr/bin/env bash
# The run script's media interface choice against stand-in routes and addresses (an `ip`
# that answers from the case's table), and its message for each media line of the service.
#   tst_runscript.sh path/to/run.sh
set -uo pipefail
RUN_SH="$1"
# shellcheck source=/dev/null
source "$RUN_SH"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Answers `ip -4 -o route show default` with $FAKE_ROUTE, and `ip -4 -o addr show dev D up`
# with an address line when D is in $FAKE_UP (interfaces up with an IPv4 address); logs calls.
cat >"$WORK/ip" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_CALLS"
case "$*" in
  "-4 -o route show default") [[ -n "$FAKE_ROUTE" ]] && printf '%s\n' "$FAKE_ROUTE" ;;
  "-4 -o addr show dev "*" up")
    dev="$6"
    if [[ " $FAKE_UP " == *" $dev "* ]]; then
      echo "2: $dev    inet 192.168.7.5/24 brd 192.168.7.255 scope global $dev\\       valid_lft forever"
    fi ;;
esac
exit 0
FAKE
chmod +x "$WORK/ip"
export VX_IP="$WORK/ip" FAKE_CALLS="$WORK/calls"

failures=0
check() { # name expected actual
  if [[ "$2" != "$3" ]]; then
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  else
    echo "PASS: $1"
  fi
}

# name | VX_MEDIA_INTERFACE | default route | interfaces up with IPv4 | expected choice
cases=(
  "named by the user|wlan1|default via 192.168.7.1 dev eth0 proto dhcp|eth0|wlan1"
  "turned off by the user|off|default via 192.168.7.1 dev eth0 proto dhcp|eth0|off"
  "default route's interface||default via 192.168.7.1 dev eth0 proto dhcp metric 100|eth0|eth0"
  "first of two default routes||default via 10.0.0.1 dev wlan0 metric 600
default via 192.168.7.1 dev eth0 metric 100|wlan0 eth0|wlan0"
  "default route without a gateway||default dev wg0 scope link|wg0|wg0"
  "default route's interface down||default via 192.168.7.1 dev eth0 proto dhcp||"
  "no default route (loopback only)||||"
  "default route on loopback||default dev lo scope link|lo|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' name wanted route up expected <<<"$entry" || true
  expected="${expected%$'\n'}"
  : >"$FAKE_CALLS"
  got="$(VX_MEDIA_INTERFACE="$wanted" FAKE_ROUTE="$route" FAKE_UP="$up" media_interface)"
  check "choice: $name" "$expected" "$got"
  if [[ -n "$wanted" ]]; then
    check "choice: $name asks no routes" "" "$(cat "$FAKE_CALLS")"
  fi
done

# Without any `ip` at all the service is left to choose.
check "choice: no ip program" "" "$(VX_IP="$WORK/none" media_interface 2>/dev/null)"

# media line | text the message must hold | text it must not hold
messages=(
  "Media: Janus VideoRoom at http://127.0.0.1:41234/janus (pid 77), ICE on eth0 (192.168.7.5), no STUN/TURN; log /tmp/j/janus.log|sound and pictures ON|OFF"
  "Media: Janus VideoRoom at http://127.0.0.1:41234/janus (pid 77), ICE on eth0 (192.168.7.5), no STUN/TURN; log /tmp/j/janus.log|carried over eth0 (192.168.7.5).|pid 77"
  "Media: off (only loopback here, and Janus offers no ICE candidates on loopback); classes run without sound or pictures|sound and pictures OFF (only loopback here, and Janus offers no ICE candidates on loopback)|ON"
  "Media: off (only loopback here, and Janus offers no ICE candidates on loopback); classes run without sound or pictures|no other usable network interface|run without sound or pictures)"
  "Media: off (only loopback here, and Janus offers no ICE candidates on loopback); classes run without sound or pictures|ip link add vxlocal0 type veth peer name vxlocal1|ON:"
  "Media: off (turned off); classes run without sound or pictures|OFF (turned off): classes run without sound or camera.|VX_MEDIA_INTERFACE"
  "Media: off (no Janus program \"janus\" (install the janus package)); classes run without sound or pictures|OFF (no Janus program \"janus\" (install the janus package))|ON:"
  "Media: off (interface wlan9 is down); classes run without sound or pictures|VX_MEDIA_INTERFACE=name|ON:"
  "|did not say|ON:"
)
for entry in "${messages[@]}"; do
  IFS='|' read -r line holds lacks <<<"$entry"
  text="$(media_message "$line")"
  if [[ "$text" != *"$holds"* ]]; then
    echo "FAIL: message for '$line' lacks '$holds': $text"
    failures=$((failures + 1))
  elif [[ -n "$lacks" && "$text" == *"$lacks"* ]]; then
    echo "FAIL: message for '$line' holds '$lacks': $text"
    failures=$((failures + 1))
  else
    echo "PASS: message for '${line:0:50}'"
  fi
done

# The build makes every program the README names beside the client.
SCRIPTS="$(dirname "$RUN_SH")"
README="$SCRIPTS/../README.md"
targets=" $(run_targets) "
for program in classroom localservice $(sed -n '1,12p' "$README" | grep -o '`[a-z]*`' | tr -d '`'); do
  check "build makes $program" yes "$([[ "$targets" == *" $program "* ]] && echo yes || echo no)"
done
check "README names the log uploader and the updater" 2 "$(sed -n '1,12p' "$README" | grep -c -e '`logcourier`' -e '`refitter`')"

# run.sh and `test.sh --plain` configure build/ through the one shared configuration.
# shellcheck source=/dev/null
source "$SCRIPTS/plain-config.sh"
args="$(plain_config_args Debug | tr '\n' ' ')"
for wanted in "-G Ninja" -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=OFF -DVX_TSAN=OFF; do
  check "plain configuration holds $wanted" yes "$([[ "$args" == *"$wanted"* ]] && echo yes || echo no)"
done
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  check "plain configuration takes clang" yes "$([[ "$args" == *-DCMAKE_CXX_COMPILER=clang++* ]] && echo yes || echo no)"
fi
check "with CXX set the compiler is left to it" no \
  "$(CXX=g++ plain_config_args Debug | grep -q COMPILER && echo yes || echo no)"
check "ccache's base folder is the tree" "$(cd "$SCRIPTS/.." && pwd)" "$CCACHE_BASEDIR"
check "ccache ignores the folder's name" 1 "$CCACHE_NOHASHDIR"
check "test.sh --plain configures through it" 1 "$(grep -c 'plain_configure "$dir" "$BUILD_TYPE"' "$SCRIPTS/test.sh")"
check "run.sh configures through it" 1 "$(grep -c 'plain_configure "$BUILD" "$BUILD_TYPE"' "$RUN_SH")"
mkdir -p "$WORK/build"
check "a folder without build files is not configured" no "$(plain_configured "$WORK/build" Debug && echo yes || echo no)"
: >"$WORK/build/build.ninja"
check "a folder configured otherwise is not" no "$(plain_configured "$WORK/build" Debug && echo yes || echo no)"
plain_config_args Debug >"$WORK/build/.plain-config"
check "a folder configured so is" yes "$(plain_configured "$WORK/build" Debug && echo yes || echo no)"
check "another build type is not" no "$(plain_configured "$WORK/build" Release && echo yes || echo no)"

# --join without a running local service says so and fails.
joined="$(BUILD_DIR="$WORK/build" bash "$RUN_SH" --join 2>&1)"
check "join without a service fails" 1 "$?"
check "join without a service says why" yes "$([[ "$joined" == *"no local service"* ]] && echo yes || echo no)"

echo "$failures failed"
[[ $failures -eq 0 ]]
