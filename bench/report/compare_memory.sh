#!/bin/sh
# SPDX-License-Identifier: MIT
# The peak resident memory and time of `quorvel-cli compare` of an event stream of STEPS
# steps (as `run --events` writes it: three commands in turn, answer times that vary)
# with itself, for each count given.
# usage: compare_memory.sh [STEPS...] (default 100000; the big figure: compare_memory.sh 1000000)
# Environment: QUORVEL_CLI (default: the build/default program).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
cli=${QUORVEL_CLI:-$here/build/default/src/cli/quorvel-cli}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
[ $# -gt 0 ] || set -- 100000

printf '%9s %8s %9s %10s\n' steps seconds 'peak MiB' 'stream MB'
for steps in "$@"; do
  awk -v steps="$steps" 'BEGIN {
    print "{\"event\":\"suite\",\"suite\":0,\"name\":\"n\",\"plan\":\"p\",\"planPath\":\"p.yaml\",\"port\":\"p\",\"address\":\"a\",\"timestamp\":\"t\",\"hostname\":\"h\"}"
    split("Sales/Open receipt,Sales/Sell item,Sales/Close receipt", commands, ",")
    srand(1)
    for (i = 1; i <= steps; i++)
      printf "{\"event\":\"step\",\"suite\":0,\"port\":\"p\",\"number\":%d,\"name\":\"Step %d\",\"command\":\"%s\",\"phase\":\"steps\",\"outcome\":\"passed\",\"message\":\"\",\"error\":\"\",\"attempts\":1,\"startMs\":%d,\"durationMs\":1.5,\"answerTimeMs\":%.3f,\"returnCode\":0}\n", i, i, commands[i % 3 + 1], i, 10 + rand() * 5
  }' >"$folder/events.jsonl"
  /usr/bin/time -q -f '%e %M' -o "$folder/time" "$cli" compare "$folder/events.jsonl" "$folder/events.jsonl" >/dev/null
  read -r seconds kib <"$folder/time"
  printf '%9s %8s %9s %10s\n' "$steps" "$seconds" "$((kib / 1024))" \
    "$(echo "scale=1; $(stat -c %s "$folder/events.jsonl") / 1000000" | bc)"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
