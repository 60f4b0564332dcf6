#!/bin/sh
# SPDX-License-Identifier: MIT
# The peak resident memory and time of `quorvel-cli run --lint` on large plans:
#   steps    15 MiB of complete steps (name, fields, expectations), every one fine
#   short    15 MiB of one-line steps, more than a plan may have (refused at its limit)
#   aliases  3.5 MB of aliases to one step that names an unknown command
#   wrong    15 MiB of steps that name an unknown command (one problem, said once)
# Prints each plan's size, the lines the lint printed, its exit status, seconds and
# peak memory. The aim: a small multiple of the plan's size, at most 256 MiB.
# usage: lint_memory.sh [QUORVEL_CLI (default build/default/src/cli/quorvel-cli)]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
cli=${1:-$here/build/default/src/cli/quorvel-cli}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$here/examples/demo.qvl" "$folder/demo.qvl"

python3 - "$folder" <<'EOF'
import sys
folder = sys.argv[1]
MiB = 1024 * 1024
step = ("  - name: Sell item {n}\n"
        "    send: Sales/Sell item\n"
        "    fields: {{Price: \"{n}.50\", Tax rate: 21}}\n"
        "    expect:\n"
        "      return code: 0\n"
        "      answer: {{Item total: \"{n}.50\", Receipt total: {{more: 0}}}}\n")
def write(name, head, line, size):
    with open(f"{folder}/{name}.plan.yaml", "w") as out:
        out.write(head)
        written, n = len(head), 0
        while written < size:
            text = line.format(n=n)
            out.write(text)
            written += len(text)
            n += 1
head = "terminal: demo.qvl\nsteps:\n"
write("steps", head, step, 15 * MiB)
write("short", head, "  - send: Information/Printer status\n", 15 * MiB)
write("aliases", head + "  - &s {send: Sales/No such command}\n", "  - *s\n", 3500 * 1000)
write("wrong", head, "  - send: Sales/No such command\n", 15 * MiB)
EOF

printf '%-8s %9s %7s %6s %8s %10s\n' plan bytes lines exit seconds 'peak MiB'
for name in steps short aliases wrong; do
  plan=$folder/$name.plan.yaml
  status=0
  /usr/bin/time -q -f '%e %M' -o "$folder/time" "$cli" run --lint "$plan" >"$folder/out" 2>&1 || status=$?
  read -r seconds kib <"$folder/time"
  printf '%-8s %9s %7s %6s %8s %10s\n' "$name" "$(stat -c %s "$plan")" "$(wc -l <"$folder/out")" "$status" \
    "$seconds" "$((kib / 1024))"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
