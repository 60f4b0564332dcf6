#!/bin/sh
# SPDX-License-Identifier: MIT
# The peak resident memory and time of one `quorvel-cli run` on PRINTERS printers at once,
# each an emulator of its own over TCP (reads that end at the end of a frame), with every
# report (TAP, JUnit, JSON, HTML and the event stream): a receipt of STEPS sales on each.
# The aim is memory per printer that does not grow with the steps: compare a run with
# few steps against one with many on the same number of printers.
# usage: run_printers.sh [PRINTERS [STEPS...]] (default 4 printers, 2000 and 20000 steps;
#        the big figures: run_printers.sh 64 2000 20000)
# Environment: QUORVEL_CLI, QUORVEL_EMULATOR (default: the build/default programs).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
cli=${QUORVEL_CLI:-$here/build/default/src/cli/quorvel-cli}
emulator=${QUORVEL_EMULATOR:-$here/build/default/tools/emulator/quorvel-emulator}
printers=${1:-4}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 2000 20000
folder=$(mktemp -d)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap cleanup EXIT
cp "$here/examples/demo.qvl" "$folder/demo.qvl"

# One emulator per printer; each tells its address on its first line.
ports=
n=1
while [ "$n" -le "$printers" ]; do
  mkfifo "$folder/ready$n"
  "$emulator" --listen tcp:127.0.0.1:0 --protocol extended --shop >"$folder/ready$n" &
  pids="$pids $!"
  read -r line <"$folder/ready$n"
  address=${line#ready host=}
  address=${address%% *}
  cat "$folder/ready$n" >/dev/null &  # its further lines (one per frame) are not wanted
  pids="$pids $!"
  ports="$ports --port p$n=$address"
  n=$((n + 1))
done

printf '%8s %8s %8s %9s %13s %10s %10s\n' printers steps seconds 'peak MiB' 'MiB/printer' 'JSON MB' 'events MB'
for steps in "$@"; do
  sells=$((steps - 2))
  printf 'terminal: demo.qvl\nsteps:\n  - send: Sales/Open receipt\n  - send: Sales/Sell item\n    fields: {Quantity: 1, Price: "1.50"}\n    repeat: %s\n  - send: Sales/Close receipt\n' \
    "$sells" >"$folder/long.plan.yaml"
  status=0
  # shellcheck disable=SC2086 # one word per --port and address
  /usr/bin/time -q -f '%e %M' -o "$folder/time" "$cli" run "$folder/long.plan.yaml" $ports --frame-end \
    --keep-going --tap "$folder/run.tap" --junit "$folder/run.xml" --json "$folder/run.json" --html "$folder/run.html" \
    --events "$folder/events.jsonl" >/dev/null 2>"$folder/err" || status=$?
  read -r seconds kib <"$folder/time"
  mb() { [ -f "$1" ] && echo "scale=1; $(stat -c %s "$1") / 1000000" | bc || echo -; }
  printf '%8s %8s %8s %9s %13s %10s %10s' "$printers" "$steps" "$seconds" "$((kib / 1024))" \
    "$(echo "scale=2; $kib / 1024 / $printers" | bc)" "$(mb "$folder/run.json")" "$(mb "$folder/events.jsonl")"
  [ "$status" -eq 0 ] && echo || { echo "  (exit $status)"; head -3 "$folder/err"; }
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
