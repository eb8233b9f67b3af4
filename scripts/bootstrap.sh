#!/usr/bin/env bash
# Makes sure every tool the build and the tests need is installed. As root it installs
# what is missing (Debian 12: apt-get, with the i386 architecture for 32-bit Wine);
# otherwise it names exactly what to install and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-mingw-w64-i686 libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev libcli11-dev zlib1g-dev liblzma-dev
  wine wine32:i386 wine64 xvfb xdotool imagemagick liblnk-utils python3-pytest
  python3-jsonschema python3-yaml  # the package manager's manifests, checked against their schemas
  clang libclang-rt-14-dev osslsigncode
  dpkg-dev file  # cpack's Debian package of quellpack: dpkg-shlibdeps finds its dependencies
  locales  # the languages' tests compile their users' locales (localedef)
  fonts-noto-cjk fonts-noto-core  # and show Chinese, Japanese, Korean and Hebrew (Wine finds them through fontconfig)
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=false
for package in "${missing[@]}"; do [[ "$package" == *:i386 ]] && needs_i386=true; done

if [ "$(id -u)" -ne 0 ]; then
  echo "quellsetup needs these Debian packages: ${missing[*]}" >&2
  $needs_i386 && echo "first: sudo dpkg --add-architecture i386" >&2
  echo "then:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
