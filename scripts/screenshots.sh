#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Photographs the windows a user meets, in English and in Spanish, on a private X
# server with a window manager (Xvfb, openbox), as a tester looks at them: the start-up
# port error in front of the loaded window, the answer page, the Repeat prompt and its
# refusal, Save capture's proposed name, confirmation and overwrite question, the plan
# window, its pictures in a narrow pane, the comparison window and the Window menu, a
# run stopped midway, the warning before a command is removed, the fields grid and a
# field's dialog. The tour (tests/app/screenshot_tour) plays the shop printer itself.
#   scripts/screenshots.sh [OUT_FOLDER [LANGUAGE...]]   (default: screenshots/, en es)
# The pictures are for looking at; they do not belong in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots}")
shift || true
languages=(en es)
[[ $# -gt 0 ]] && languages=("$@")
for tool in Xvfb openbox import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (xvfb, openbox, imagemagick)" >&2; exit 1; }
done
cmake --preset default >/dev/null
cmake --build --preset default --target screenshot_tour >/dev/null
tour=$PWD/build/default/tests/app/screenshot_tour
mkdir -p "$out"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
run_dir=$(mktemp -d /tmp/quorvel-shots.XXXXXX)
trap 'kill $openbox $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$run_dir"' EXIT
openbox=
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
openbox=$!
sleep 1

for language in "${languages[@]}"; do
  home=$run_dir/$language
  mkdir -p "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
  coproc TOUR { HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    LANGUAGE=$language QT_QPA_PLATFORM=xcb "$tour" "$PWD/examples" 2>"$out/$language-tour.log"; }
  while IFS= read -r line <&"${TOUR[0]}"; do
    case $line in
      shot\ *)
        name=${line#shot }
        sleep 0.7  # the window manager and the painting settle
        import -window root "$out/$language-$name.png"
        echo "$out/$language-$name.png"
        echo next >&"${TOUR[1]}"
        ;;
      done) break ;;
    esac
  done
  wait "$TOUR_PID" 2>/dev/null || true
done
