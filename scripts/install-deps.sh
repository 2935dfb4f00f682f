#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (32-bit Wine only where the kernel
# executes 32-bit code). Idempotent: when everything is already there it prints nothing and
# touches nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  mingw-w64 binutils-mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine64 xvfb xauth x11-apps imagemagick file
  libhivex-bin libhivex-dev tcl dpkg-dev python3 dosfstools mtools
  googletest osslsigncode openssl nlohmann-json3-dev python3-jsonschema
  nasm qemu-system-x86 grub-pc-bin syslinux-common mbr parted fdisk
  libcpp-httplib-dev pkg-config chromium iproute2
  postgresql libpq-dev nginx-light
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The SQLite amalgamation is built from Debian's own source package, so deb-src must be enabled.
src_list=/etc/apt/sources.list.d/ostrivex-src.sources
need_src=0
if ! grep -rqsE '^Types:.*deb-src|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_src=1
fi

# The 32-bit stage of the tests runs the shipped 32-bit program under Debian's 32-bit Wine, on
# machines whose kernel executes 32-bit code; elsewhere that stage is skipped and nothing is added.
need_i386=0
if "$(dirname "$0")/probe-32bit.sh" kernel >/dev/null; then
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    missing+=(wine32:i386)
    dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
  fi
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_src -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing needs root: ${missing[*]}" >&2
  exit 1
fi

if [ $need_src -eq 1 ]; then
  # Made from the machine's own deb entries, so that it works behind whatever mirror is configured.
  entries=$("$(dirname "$0")/deb-src-entries.sh" /)
  printf '%s\n' "$entries" > "$src_list"
fi

if [ $need_i386 -eq 1 ]; then
  dpkg --add-architecture i386
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]:-(source list only)}"
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
