#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
#   scripts/install-deps.sh         what building and testing need
#   scripts/install-deps.sh demo    what building the two programs and the demo need alone
#   scripts/install-deps.sh fuzz    and clang with its fuzzer runtime
#   scripts/install-deps.sh bench   and perf and valgrind for the benchmarks
set -eu
# The two programs: the compiler, CMake and Ninja, ncurses, libtelnet and zlib; Python
# checks the layers on every build and writes the demo's settings.
packages=(cmake ninja-build g++ make pkg-config libncurses-dev libtelnet-dev zlib1g-dev python3)
if [ "${1:-}" != demo ]; then
  packages+=(libgtest-dev python3-pyte socat telnet man-db mandoc dpkg-dev ansilove lintian)
  # The wall's web page: drawn by headless Chromium in its first font, read back by an HTML
  # parser, its screenshot read by Pillow.
  packages+=(chromium fonts-dejavu-core python3-html5lib python3-pil)
  # Two machines sharing the door directory: a GlusterFS volume of the tests' own.
  packages+=(glusterfs-server glusterfs-client)
  # The wall shared between boards: a hub and two boards of FTN mail on loopback.
  packages+=(binkd crashmail)
  # A caller who vanishes: a network path of the tests' own, cut under the door.
  packages+=(iproute2)
fi
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-14-dev)
[ "${1:-}" = bench ] && packages+=(linux-perf valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
