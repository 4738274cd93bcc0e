#!/usr/bin/env bash
# The static libraries a wheel's zelcrypt is linked with, so that it runs
# from the wheel's scripts as it is: OpenSSL's libcrypto and PCRE2 come as
# archives with their Debian development packages; libplist has none, so it
# is built once from Debian's source package, and its archive kept in
# build/static-libraries/lib for later runs. Prints that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/static-libraries
lib=$work/lib
jobs=2

if [[ ! -f $work/libplist.stamp ]]; then
  bash scripts/debian-packages.sh --no-install-recommends dpkg-dev autoconf automake libtool make libssl-dev libpcre2-dev >&2
  echo "== libplist, static, from Debian's source package" >&2
  rm -rf "$work/src"
  bash scripts/debian-sources.sh "$work/src" libplist
  src=$(ls -d "$work"/src/libplist-*/ | head -n1)
  build=$work/libplist-build
  (cd "$src" && [[ -x configure ]] || autoreconf -fi >/dev/null 2>&1)
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && CC="ccache cc" CXX="ccache c++" "$src/configure" --disable-shared --enable-static \
    --without-cython >/dev/null)
  # The C library alone: its headers are the development package's.
  make -C "$build/libcnary" -j "$jobs" >/dev/null
  make -C "$build/src" -j "$jobs" libplist-2.0.la >/dev/null
  mkdir -p "$lib"
  cp "$build/src/.libs/libplist-2.0.a" "$lib/"
  touch "$work/libplist.stamp"
fi
echo "$lib"
