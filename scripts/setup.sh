#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh machine:
# system libraries from Debian, then this package and its test tools.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  libssl-dev          # SHA-256, AES, secure random, Base64
  nlohmann-json3-dev  # zelcrypt --json output and the known-answer file in the C++ tests
  libplist-dev        # property lists of macOS ioreg output
  libpcre2-dev        # the collectors' regular expressions
  libcli11-dev        # zelcrypt's command line
  libgtest-dev        # C++ unit tests
  pkg-config
  clang libclang-rt-14-dev  # libFuzzer and sanitizer runtimes
)
missing=()
for package in "${apt_packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip install -q --upgrade pip >/dev/null 2>&1 || true
python3 -m pip install -q cmake ninja nanobind scikit-build-core
python3 -m pip install -q ".[test]"
# pyenv only sees new executables (zelcrypt) after a rehash.
if command -v pyenv >/dev/null 2>&1; then pyenv rehash; fi
