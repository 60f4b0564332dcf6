#!/bin/bash
# SPDX-License-Identifier: MIT
# Many printers in one run, and the cost of one exchange against a bare client.
#
# 1. PRINTERS emulated printers on TCP, each thinking about 20 ms per answer (one DC2
#    busy report 10 ms after the ACK, the answer 10 ms later), one `quorvel-cli run` of
#    STEPS steps on each over all of them with frame-aware reads: each printer's rate
#    (its steps over its suite's time in the JSON report) relative to one printer alone
#    (lowest, median, mean), the run's peak thread count (sampled from /proc/PID/task),
#    its CPU per step ((user + system time) / all steps) and its wall time.
# 2. LIMIT_PRINTERS (160) printers the same way under a soft descriptor limit of 256
#    (`ulimit -Sn 256`): passed when every step of every printer passed.
# 3. `quorvel-cli send --repeat EXCHANGES --frame-end` against bench_exchange_client
#    (a C program doing the same exchange, command, ACK + answer, ACK, and nothing else)
#    on a pseudo-terminal and over TCP to the same emulator without rules: milliseconds
#    per exchange and their ratio.
# The script starts and stops the emulators itself.
# usage: run_scale.sh [--printers N] [--big] [--steps N] [--limit-printers N] [--exchanges N]
#   --big is --printers 256. Defaults: 32 printers, 60 steps, 160 printers for the limit,
#   5000 exchanges. Environment: QUORVEL_CLI, QUORVEL_EMULATOR, QUORVEL_EXCHANGE_CLIENT
#   (default: the build/default programs; configure with -DQUORVEL_BENCH=ON).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$here/build/default
cli=${QUORVEL_CLI:-$build/src/cli/quorvel-cli}
emulator=${QUORVEL_EMULATOR:-$build/tools/emulator/quorvel-emulator}
client=${QUORVEL_EXCHANGE_CLIENT:-$build/bench/scale/bench_exchange_client}
printers=32
steps=60
limit_printers=160
exchanges=5000
while [ $# -gt 0 ]; do
  case $1 in
    --printers) printers=$2; shift 2 ;;
    --big) printers=256; shift ;;
    --steps) steps=$2; shift 2 ;;
    --limit-printers) limit_printers=$2; shift 2 ;;
    --exchanges) exchanges=$2; shift 2 ;;
    *) echo "usage: $0 [--printers N] [--big] [--steps N] [--limit-printers N] [--exchanges N]" >&2; exit 2 ;;
  esac
done
for program in "$cli" "$emulator" "$client"; do
  [ -x "$program" ] || { echo "$program: not built (configure with -DQUORVEL_BENCH=ON)" >&2; exit 2; }
done

folder=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

printf '[General]\r\nProtocol=0\r\n[Groups]\r\nB=\r\n[B]\r\nEcho=\r\n[BEcho]\r\nCommands=0,"Cmd","",0,"E",0,0,0,0,0,0,0,0,"N","",0,"TKT",0,0,0,0,0,0,1\r\n' \
  >"$folder/bench.qvl"
printf 'terminal: bench.qvl\nsteps:\n  - send: B/Echo\n    repeat: %s\n' "$steps" >"$folder/scale.plan.yaml"

# Starts COUNT emulators with the given rules at once; their addresses land in addresses[].
addresses=()
start_emulators() {
  local count=$1 first=${#addresses[@]} n
  shift
  for ((n = first; n < first + count; n++)); do
    "$emulator" --listen tcp:127.0.0.1:0 "$@" >"$folder/emulator$n.out" &
    pids+=($!)
  done
  for ((n = first; n < first + count; n++)); do
    local line=
    until [ -n "$line" ]; do
      sleep 0.01
      { read -r line <"$folder/emulator$n.out"; } 2>/dev/null || line=  # not made yet, or empty
    done
    line=${line#ready host=}
    addresses+=("${line%% *}")
  done
}

# run_printers COUNT [LIMIT]: one run over the first COUNT printers, optionally under a soft
# descriptor limit; sets wall, cpu, peak_threads, status and leaves the JSON report.
run_printers() {
  local count=$1 limit=${2:-} ports=() n
  for ((n = 0; n < count; n++)); do ports+=(--port "p$((n + 1))=${addresses[n]}"); done
  rm -f "$folder/run.json" "$folder/time"
  (
    [ -z "$limit" ] || ulimit -Sn "$limit"
    exec /usr/bin/time -q -f '%e %U %S' -o "$folder/time" "$cli" run "$folder/scale.plan.yaml" "${ports[@]}" \
      --frame-end --keep-going --json "$folder/run.json" >/dev/null 2>"$folder/run.err"
  ) &
  local timer=$! child= tasks
  peak_threads=0
  while kill -0 "$timer" 2>/dev/null; do
    # The file has no line end: read sets child and still fails.
    [ -n "$child" ] || read -r child _ <"/proc/$timer/task/$timer/children" 2>/dev/null || true
    if [ -n "$child" ]; then
      tasks=(/proc/"$child"/task/*)
      [ -e "${tasks[0]}" ] && [ "${#tasks[@]}" -gt "$peak_threads" ] && peak_threads=${#tasks[@]}
    fi
    sleep 0.01
  done
  status=0
  wait "$timer" || status=$?
  read -r wall user system <"$folder/time" || { wall=0 user=0 system=0; }
  cpu=$(echo "$user + $system" | bc)
}

# Every suite's rate in steps per second, one a line.
suite_rates() {
  jq -r --argjson steps "$steps" '.suites[] | if .durationMs > 0 then $steps * 1000 / .durationMs else 0 end' \
    "$folder/run.json" 2>/dev/null
}

all_passed() {
  jq -e --argjson count "$1" --argjson steps "$steps" \
    '[.suites[] | select(.counts.passed == $steps)] | length == $count' "$folder/run.json" >/dev/null 2>&1
}

most=$printers
[ "$limit_printers" -gt "$most" ] && most=$limit_printers
echo "starting $most emulators (busy:1:10) ..."
start_emulators "$most" --on '*=busy:1:10'

run_printers 1
alone=$(suite_rates | head -1)
printf '1 printer alone: %.1f steps/s (%s steps, exit %s)\n' "${alone:-0}" "$steps" "$status"

run_printers "$printers"
passed=no
all_passed "$printers" && passed=yes
suite_rates | sort -g >"$folder/rates"
echo "$printers printers x $steps steps: exit $status, every step passed: $passed"
awk -v alone="${alone:-1}" '{ r[NR] = $1 / alone; sum += r[NR] }
  END { if (NR == 0) { print "  no suite timings"; exit }
        printf "  rate per printer / alone: lowest %.3fx, median %.3fx, mean %.3fx\n", r[1], r[int((NR + 1) / 2)], sum / NR }' \
  "$folder/rates"
printf '  peak threads %s, CPU %.2f s = %.3f ms per step, wall %.2f s\n' "$peak_threads" "$cpu" \
  "$(echo "scale=6; $cpu * 1000 / ($printers * $steps)" | bc)" "$wall"
[ "$status" -eq 0 ] || head -3 "$folder/run.err" | sed 's/^/  /'

run_printers "$limit_printers" 256
passed=no
all_passed "$limit_printers" && passed=yes
echo "$limit_printers printers under ulimit -Sn 256: exit $status, every step passed: $passed, peak threads $peak_threads"
[ "$status" -eq 0 ] || head -3 "$folder/run.err" | sed 's/^/  /'

# The exchange itself: no rules, frame-aware end, on a pseudo-terminal and over TCP.
"$emulator" --link "$folder/pty" >"$folder/pty.out" &
pids+=($!)
until [ -s "$folder/pty.out" ]; do sleep 0.01; done
plain_first=${#addresses[@]}
start_emulators 1
for road in pty tcp; do
  if [ "$road" = pty ]; then address=$folder/pty; else address=${addresses[plain_first]}; fi
  started=$EPOCHREALTIME
  "$cli" send --file "$folder/bench.qvl" --command B/Echo --device "$address" --baud 115200 \
    --repeat "$exchanges" --frame-end >/dev/null 2>&1 || echo "  send exit $?"
  send_wall=$(echo "$EPOCHREALTIME - $started" | bc)
  client_line=$("$client" "$address" "$exchanges") || echo "  client exit $?"
  client_wall=$(echo "$client_line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')
  printf '%s, %s exchanges: send --repeat --frame-end %.3f ms, C client %.3f ms per exchange: %.2fx\n' "$road" \
    "$exchanges" "$(echo "scale=6; $send_wall * 1000 / $exchanges" | bc)" \
    "$(echo "scale=6; $client_wall * 1000 / $exchanges" | bc)" "$(echo "scale=6; $send_wall / $client_wall" | bc)"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
