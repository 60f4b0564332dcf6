#!/bin/sh
# SPDX-License-Identifier: MIT
# The peak resident memory, time and report sizes of `quorvel-cli run` with every report
# (TAP, JUnit, JSON, HTML and the event stream) over TCP against the emulator, with reads
# that end at the end of a frame: a receipt of STEPS sales for each count given. The aim:
# at most 64 MiB, and the longest run at most 1.3 times the shortest.
# With --two-steps, the sales are two repeated steps whose names both hold the repetition's
# number ("Sell ${i}", then "Status ${i}"): names that can never meet, so no name is kept.
# usage: run_memory.sh [--two-steps] [STEPS...] (default 20000 200000)
# Environment: QUORVEL_CLI, QUORVEL_EMULATOR (default: the build/default programs).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
cli=${QUORVEL_CLI:-$here/build/default/src/cli/quorvel-cli}
emulator=${QUORVEL_EMULATOR:-$here/build/default/tools/emulator/quorvel-emulator}
folder=$(mktemp -d)
emulator_pid=
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
cp "$here/examples/demo.qvl" "$folder/demo.qvl"
two=
[ "${1:-}" = --two-steps ] && two=yes && shift
[ $# -gt 0 ] || set -- 20000 200000

mkfifo "$folder/ready"
"$emulator" --listen tcp:127.0.0.1:0 --protocol extended --shop >"$folder/ready" &
emulator_pid=$!
read -r line <"$folder/ready"
address=${line#ready host=}
address=${address%% *}
# The emulator's further lines (one per frame) are not wanted.
cat "$folder/ready" >/dev/null &

# A program from before the event stream runs without it (figures before and after).
events=
"$cli" run --help 2>&1 | grep -q -- '--events FILE' && events=yes

printf '%8s %8s %9s %10s %10s %10s %10s %10s\n' steps seconds 'peak MiB' 'TAP MB' 'JUnit MB' 'JSON MB' 'HTML MB' 'events MB'
for steps in "$@"; do
  sells=$((steps - 2))
  if [ -n "$two" ]; then
    printf 'terminal: demo.qvl\nsteps:\n  - send: Sales/Open receipt\n  - name: Sell ${i}\n    send: Sales/Sell item\n    fields: {Quantity: 1, Price: "1.50"}\n    repeat: %s\n  - name: Status ${i}\n    send: Information/Printer status\n    repeat: %s\n  - send: Sales/Close receipt\n' \
      "$((sells / 2))" "$((sells - sells / 2))" >"$folder/long.plan.yaml"
  else
    printf 'terminal: demo.qvl\nsteps:\n  - send: Sales/Open receipt\n  - send: Sales/Sell item\n    fields: {Quantity: 1, Price: "1.50"}\n    repeat: %s\n  - send: Sales/Close receipt\n' \
      "$sells" >"$folder/long.plan.yaml"
  fi
  status=0
  /usr/bin/time -q -f '%e %M' -o "$folder/time" "$cli" run "$folder/long.plan.yaml" --port "$address" --frame-end \
    --keep-going --tap "$folder/run.tap" --junit "$folder/run.xml" --json "$folder/run.json" --html "$folder/run.html" \
    ${events:+--events "$folder/events.jsonl"} >/dev/null 2>"$folder/err" || status=$?
  read -r seconds kib <"$folder/time"
  mb() { [ -f "$1" ] && echo "scale=1; $(stat -c %s "$1") / 1000000" | bc || echo -; }
  printf '%8s %8s %9s %10s %10s %10s %10s %10s' "$steps" "$seconds" "$((kib / 1024))" "$(mb "$folder/run.tap")" \
    "$(mb "$folder/run.xml")" "$(mb "$folder/run.json")" "$(mb "$folder/run.html")" "$(mb "$folder/events.jsonl")"
  [ "$status" -eq 0 ] && echo || { echo "  (exit $status)"; head -3 "$folder/err"; }
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
