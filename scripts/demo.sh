#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program, starts the printer emulator on a pseudo-terminal and opens
# the demo terminal file against it. The user's own settings are not changed:
# the program runs with a private copy of them, and --demo-ports maps its host
# port (Com1) and fiscal port (Com2) to the emulator for this run only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default >/dev/null
# Only the two programs the demo starts; scripts/test.sh builds the rest.
cmake --build --preset default --target quorvel quorvel-emulator

bin=build/default
run_dir=$(mktemp -d /tmp/quorvel-demo.XXXXXX)
host_link=$run_dir/host
dgi_link=$run_dir/dgi
# A printer that speaks the extended protocol and keeps a receipt (--shop: open,
# sell, close, status); the rules add answers for the other commands and busy
# reports to every sale. The fiscal port answers its two commands with answer frames.
"$bin/tools/emulator/quorvel-emulator" --link "$host_link" --dgi-link "$dgi_link" --protocol extended --shop \
  --on '\x3E=fields:261210,153000' \
  --on '\x2B=status:0004:0000:0021' --on '\x2B=fields:\x00\x2A,000000012550,\x05' \
  --on 'B=busy:2:300' \
  --dgi-on 'S=frames:0100Working,0000Status OK' \
  --dgi-on '*=final:0000Done' &
emulator_pid=$!
trap 'kill $emulator_pid 2>/dev/null || true; wait $emulator_pid 2>/dev/null || true; rm -rf "$run_dir"' EXIT
for _ in $(seq 50); do [[ -e $host_link && -e $dgi_link ]] && break; sleep 0.1; done

# A private settings folder holding a copy of the user's settings, and a copy
# of the demo file (the program writes its [General] values and a log next to it).
config_home=$run_dir/config
mkdir -p "$config_home"
user_settings=${XDG_CONFIG_HOME:-$HOME/.config}/quorvel.conf
[[ -f $user_settings ]] && cp "$user_settings" "$config_home/quorvel.conf"
cp examples/demo.qvl "$run_dir/demo.qvl"
XDG_CONFIG_HOME=$config_home "$bin/src/app/quorvel" --demo-ports "$host_link" "$dgi_link" "$run_dir/demo.qvl"
