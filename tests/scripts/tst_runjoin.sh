#!/usr/bin/env bash
# What the run script reads of the service's output before it exists, and the data folder each
# --join client gets: its own, kept from one run to the next, never one a running client holds.
#   tst_runjoin.sh path/to/run.sh
set -uo pipefail
RUN_SH="$1"
# shellcheck source=/dev/null
source "$RUN_SH"

WORK="$(mktemp -d)"
HOLDERS=()
cleanup() {
  local pid
  for pid in ${HOLDERS[@]+"${HOLDERS[@]}"}; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
check() { # name expected actual
  if [[ "$2" != "$3" ]]; then
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  else
    echo "PASS: $1"
  fi
}

# file content (\n for new lines, "-" for no file) | the ready line expected
outputs=(
  "-|"
  "|"
  "demo accounts\n|"
  "demo accounts\nlocalservice ready http=127.0.0.1:1 push=127.0.0.1:2\nMedia: off (x)\n|localservice ready http=127.0.0.1:1 push=127.0.0.1:2"
  "localservice ready http=a push=b\nlocalservice ready http=c push=d\n|localservice ready http=a push=b"
  " localservice ready http=a push=b\n|"
)
i=0
for entry in "${outputs[@]}"; do
  IFS='|' read -r content expected <<<"$entry"
  file="$WORK/out$i"
  [[ "$content" == "-" ]] || printf '%b' "$content" >"$file"
  got="$(ready_line "$file" 2>"$WORK/err$i")"
  check "ready line of output $i" "$expected" "$got"
  check "ready line of output $i complains of nothing" "" "$(cat "$WORK/err$i")"
  i=$((i + 1))
done

# Holds a join folder in a process of its own until killed; HELD is the folder it got.
hold() { # base
  local note="$WORK/held.${#HOLDERS[@]}"
  (take_join_folder "$1" && echo "$JOIN_FOLDER" >"$note.part" && mv "$note.part" "$note" && exec sleep 60) \
    >/dev/null 2>&1 &
  HOLDERS+=("$!")
  for _ in $(seq 1 100); do
    [[ -f "$note" ]] && break
    sleep 0.05
  done
  HELD="$(cat "$note" 2>/dev/null)"
}
# The folder a new client gets now, taken and let go in a process of its own.
next_folder() { # base
  (take_join_folder "$1" && echo "$JOIN_FOLDER")
}

BASE="$WORK/joins"
check "the first client gets the first folder" "$BASE/1" "$(next_folder "$BASE")"
check "it is its own alone" 700 "$(stat -c %a "$BASE/1")"
echo "13800000013" >"$BASE/1/remembered"
check "a client started after it ended gets it again" "$BASE/1" "$(next_folder "$BASE")"
check "with what it kept" "13800000013" "$(cat "$BASE/1/remembered" 2>/dev/null)"
hold "$BASE"
check "a running client holds the first" "$BASE/1" "$HELD"
check "the next client gets the second" "$BASE/2" "$(next_folder "$BASE")"
hold "$BASE"
check "a second running client holds the second" "$BASE/2" "$HELD"
check "a third gets the third" "$BASE/3" "$(next_folder "$BASE")"
kill "${HOLDERS[0]}" 2>/dev/null
wait "${HOLDERS[0]}" 2>/dev/null
check "once the first ended its folder is free again" "$BASE/1" "$(next_folder "$BASE")"
check "its account is still there" "13800000013" "$(cat "$BASE/1/remembered" 2>/dev/null)"
check "a folder that cannot be made is refused" 1 "$(take_join_folder /proc/none 2>/dev/null; echo $?)"

echo "$failures failed"
[[ $failures -eq 0 ]]
