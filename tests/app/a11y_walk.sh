#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The screen-reader walk as the desktop runs it: a private X server and session bus,
# the accessibility bus started, Qt's bridge switched on, and Debian's own python3
# with python3-pyatspi walking the tree. Exit 77 (skipped) when a tool is missing.
#   a11y_walk.sh SHOWCASE EXAMPLES_FOLDER WALKER LANGUAGE=FIRST_MENU...
set -u
launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session "$launcher" /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (xvfb, dbus, at-spi2-core)"
    exit 77
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "skipped: Debian's python3-pyatspi is missing"
  exit 77
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: the X connection, the session bus and the accessibility bridge
# keep allocations to the end that LeakSanitizer would count; the windows' own memory is
# checked for leaks by the offscreen tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  "$0" --launch-immediately &
  bus=$!
  /usr/bin/python3 "$@"
  status=$?
  kill "$bus" 2>/dev/null
  wait "$bus" 2>/dev/null
  exit $status' "$launcher" "$3" "$1" "$2" "${@:4}"
