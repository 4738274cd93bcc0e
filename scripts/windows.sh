#!/usr/bin/env bash
# Cross-builds the core, its unit tests and zelcrypt.exe for 64-bit Windows
# with mingw-w64 into build/windows/, then runs them under Wine. OpenSSL's
# libcrypto, PCRE2, libplist and GoogleTest are cross-built once from Debian's
# source packages into build/windows-deps/ and reused by later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
triple=x86_64-w64-mingw32
deps=$root/build/windows-deps
prefix=$deps/prefix
out=$root/build/windows
jobs=2
export CCACHE_BASEDIR=$root

apt_packages=(
  g++-mingw-w64-x86-64-posix  # the cross compiler
  wine wine64                 # runs the cross-built programs
  dpkg-dev                    # apt-get source unpacks with dpkg-source
  autoconf automake libtool make pkg-config  # libplist builds with autotools
  ccache
  libgtest-dev libcli11-dev nlohmann-json3-dev  # sources and headers that need no cross build
)
bash scripts/debian-packages.sh --no-install-recommends "${apt_packages[@]}"
command -v cmake >/dev/null && command -v ninja >/dev/null || python3 -m pip install -q cmake ninja

# Each library is built once; its stamp names the source it came from.
built() { [[ -f $deps/$1.stamp ]]; }
stamp() { touch "$deps/$1.stamp"; }

toolchain=$root/cmake/mingw-w64.cmake
cross_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

if ! built openssl || ! built pcre2 || ! built libplist; then
  echo "== Debian sources of OpenSSL, PCRE2 and libplist"
  bash scripts/debian-sources.sh "$deps/src" openssl pcre2 libplist
fi

if ! built openssl; then
  echo "== OpenSSL (libcrypto only)"
  src=$(ls -d "$deps"/src/openssl-*/ | head -n1)
  build=$deps/openssl-build
  rm -rf "$build" && mkdir -p "$build"
  # Only libcrypto, with the algorithms the layer uses and their dependencies.
  (cd "$build" && CC="ccache $triple-gcc-posix" AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres \
    perl "$src/Configure" mingw64 --prefix="$prefix" --libdir=lib no-shared no-module no-tests no-ui-console \
    no-bulk no-ssl no-tls no-dtls no-deprecated no-legacy no-sock no-ocsp no-rfc3779 no-ts no-gost no-sm2 \
    no-scrypt no-srp no-mdc2 no-rc5 no-sm3 no-sm4 no-aria >/dev/null)
  make -C "$build" -j "$jobs" build_generated >/dev/null
  make -C "$build" -j "$jobs" libcrypto.a >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build/libcrypto.a" "$prefix/lib/"
  cp -r "$src/include/openssl" "$prefix/include/"
  cp "$build"/include/openssl/*.h "$prefix/include/openssl/"
  stamp openssl
fi

if ! built pcre2; then
  echo "== PCRE2"
  src=$(ls -d "$deps"/src/pcre2-*/ | head -n1)
  cmake -S "$src" -B "$deps/pcre2-build" "${cross_cmake[@]}" -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF -DCMAKE_POLICY_VERSION_MINIMUM=3.5 -Wno-dev >/dev/null
  cmake --build "$deps/pcre2-build" -j "$jobs" --target install >/dev/null
  stamp pcre2
fi

if ! built libplist; then
  echo "== libplist"
  src=$(ls -d "$deps"/src/libplist-*/ | head -n1)
  build=$deps/libplist-build
  (cd "$src" && [[ -x configure ]] || autoreconf -fi >/dev/null 2>&1)
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && CC="ccache $triple-gcc-posix" CXX="ccache $triple-g++-posix" "$src/configure" --host=$triple \
    --prefix="$prefix" --disable-shared --enable-static --without-cython >/dev/null)
  make -C "$build/libcnary" -j "$jobs" >/dev/null
  make -C "$build/src" -j "$jobs" install >/dev/null
  make -C "$build" install-pkgconfigDATA >/dev/null 2>&1 || true
  make -C "$build/include" install >/dev/null
  stamp libplist
fi

if ! built googletest; then
  echo "== GoogleTest"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" "${cross_cmake[@]}" -DBUILD_GMOCK=OFF -Wno-dev >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs" --target install >/dev/null
  stamp googletest
fi

# Header-only libraries need no cross build; their CMake packages go beside
# the cross-built ones so that only this prefix is searched.
for header_only in CLI11 nlohmann_json; do
  if [[ ! -d $prefix/share/cmake/$header_only ]]; then
    mkdir -p "$prefix/share/cmake" && cp -r "/usr/share/cmake/$header_only" "$prefix/share/cmake/"
  fi
done
for header_dir in CLI nlohmann; do
  [[ -d $prefix/include/$header_dir ]] || cp -r "/usr/include/$header_dir" "$prefix/include/"
done

echo "== Windows build"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
cmake -S . -B "$out" "${cross_cmake[@]}" -DZEL_BUILD_TESTS=ON -DZEL_BUILD_CLI=ON -DZEL_BUILD_PYTHON=OFF \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DPCRE2_USE_STATIC_LIBS=ON >/dev/null
cmake --build "$out" -j "$jobs"

echo "== Windows tests under Wine"
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all
# One Wine server for the whole run, so the services Wine starts on first use
# (WMI among them) start once, outside any test's job object.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd /c ver >/dev/null 2>&1  # creates the prefix on the first run
timeout 300 wine wmic cpu get ProcessorId >/dev/null 2>&1 || true
ctest --test-dir "$out" -j "$jobs" --output-on-failure --no-tests=error
