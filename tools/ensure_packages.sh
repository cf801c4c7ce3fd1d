#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

# libclang-rt-14-dev: clang's runtimes for AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer.
# zlib1g-dev: the CRC32 the simulator's table checksums are tested against.
packages=(cmake ninja-build clang lld llvm libclang-rt-14-dev libgtest-dev libgmock-dev nlohmann-json3-dev
          libbenchmark-dev valgrind zlib1g-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
