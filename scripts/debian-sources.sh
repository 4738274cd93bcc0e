#!/usr/bin/env bash
# Downloads Debian's source packages from the mirror the machine already uses
# and unpacks them into DIR.
#   scripts/debian-sources.sh DIR PACKAGE...
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
cd "$dir"
if ! apt-get source --download-only -qq "$@" >/dev/null 2>&1; then
  # The first entry that is not the security archive, as a source entry.
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    awk -v RS= '!/security/ {print; exit}' /etc/apt/sources.list.d/*.sources |
      sed 's/^Types:.*/Types: deb-src/' >/etc/apt/sources.list.d/zel-deb-src.sources
  else
    grep '^deb ' /etc/apt/sources.list | grep -v security | head -n1 | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/zel-deb-src.list
  fi
  apt-get update -qq
fi
apt-get source -qq "$@" >/dev/null 2>&1
