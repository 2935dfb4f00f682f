#!/usr/bin/env bash
# Builds the SQLite amalgamation (sqlite3.c, sqlite3.h) from Debian's sqlite3 source package and
# caches it outside the repository. Prints the folder that holds the two files.
# Usage: build-sqlite.sh [cache-root]   (default: $OSTRIVEX_CACHE or ~/.cache/ostrivex)
set -euo pipefail

cache_root=${1:-${OSTRIVEX_CACHE:-$HOME/.cache/ostrivex}}
out="$cache_root/sqlite-amalgamation"
if [ -s "$out/sqlite3.c" ] && [ -s "$out/sqlite3.h" ]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  # apt verifies the source files against the archive's signed index.
  apt-get source -qq sqlite3 >/dev/null 2>&1 || { echo "build-sqlite: apt-get source sqlite3 failed (is deb-src enabled? run scripts/install-deps.sh)" >&2; exit 1; }
  src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  [ -n "$src" ] || { echo "build-sqlite: no source folder unpacked" >&2; exit 1; }
  mkdir build && cd build
  "../$src/configure" --quiet >/dev/null
  make -s sqlite3.c >/dev/null 2>&1
) >&2
mkdir -p "$out.tmp"
cp "$work"/build/sqlite3.c "$work"/build/sqlite3.h "$out.tmp/"
rm -rf "$out"
mv "$out.tmp" "$out"
echo "$out"
