#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages one stage needs, only those missing, without the
# recommended extras; quiet when everything is there.
#
# Usage: scripts/install-deps.sh [STAGE...]
#   build     compiler, libraries and tools to build and start the programs (the demo)
#   test      build + what the tests start: emulator peers, consumers of our outputs,
#             the windows' display and accessibility bus  (the default)
#   package   test + the Debian package checks (lintian, desktop and mime tools)
#   sanitize  test + what the ASan/UBSan and TSan builds add
#   fuzz      build + clang and its fuzzer runtime
#   all       every stage
set -euo pipefail

build=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qt6-svg-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libyaml-cpp-dev libpugixml-dev nlohmann-json3-dev rapidjson-dev libssl-dev libre2-dev
  python3-jsonschema python3-scipy
  libxcb1-dev help2man libgtest-dev libgmock-dev
)
test=(
  libbenchmark-dev
  xvfb xauth openbox x11-utils imagemagick dbus at-spi2-core python3-pyatspi
  ser2net chromium tshark libxml2-utils jq perl python3 python3-jsonschema
  python3-serial python3-scipy
  shared-mime-info desktop-file-utils bash-completion
  lua5.2 lua-check
)
package=(dpkg-dev lintian)
sanitize=()
fuzz=(clang libclang-rt-14-dev)

stages=("$@")
((${#stages[@]})) || stages=(test)
wanted=()
for stage in "${stages[@]}"; do
  case $stage in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${build[@]}" "${test[@]}") ;;
    package) wanted+=("${build[@]}" "${test[@]}" "${package[@]}") ;;
    sanitize) wanted+=("${build[@]}" "${test[@]}" "${sanitize[@]}") ;;
    fuzz) wanted+=("${build[@]}" "${fuzz[@]}") ;;
    all) wanted+=("${build[@]}" "${test[@]}" "${package[@]}" "${sanitize[@]}" "${fuzz[@]}") ;;
    -h | --help)
      sed -n '3,14s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    *)
      echo "install-deps: unknown stage '$stage' (build, test, package, sanitize, fuzz, all)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
# tshark asks whether users may capture; the tests read files and pipes only.
echo "wireshark-common wireshark-common/install-setuid boolean false" |
  "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
