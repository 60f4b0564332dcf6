#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders a plan run's HTML report in headless Chromium and saves a screenshot, to look
# at what a browser makes of it (offline: the page must need nothing from outside).
# usage: scripts/report-screenshot.sh [REPORT.html [SHOT.png [WIDTH,HEIGHT]]]
# Without a report, sample reports of 30 and of 10,000 steps are written by the report
# benchmark and both are rendered (into build/default/report-screenshots/).
set -euo pipefail
cd "$(dirname "$0")/.."
browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $browser ]]; then
  echo "report-screenshot: chromium is not installed (Debian package chromium)" >&2
  exit 1
fi
# Chromium's sandbox refuses to run as root.
sandbox=()
[[ $(id -u) == 0 ]] && sandbox=(--no-sandbox)

shoot() {  # HTML PNG SIZE
  "$browser" --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --no-first-run \
    --no-default-browser-check --window-size="$3" --screenshot="$2" "file://$(realpath "$1")" 2>/dev/null
  [[ -s $2 ]] || { echo "report-screenshot: no screenshot of $1" >&2; exit 1; }
  echo "$2"
}

if [[ $# -ge 1 ]]; then
  shoot "$1" "${2:-${1%.html}.png}" "${3:-1280,2000}"
  exit 0
fi
out=build/default/report-screenshots
mkdir -p "$out"
cmake --preset default -DQUORVEL_BENCH=ON >/dev/null
cmake --build build/default --target bench_reports >/dev/null
for steps in 30 10000; do
  build/default/bench/report/bench_reports "$steps" "$out/$steps" >/dev/null
  shoot "$out/$steps/run.html" "$out/report-$steps.png" 1280,2000
done
