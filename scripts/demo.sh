#!/usr/bin/env bash
# Sets everything up on a fresh machine, then walks the credential road once:
# root key -> personal key and weight parameter -> salts -> hardware texts ->
# credentials -> an encrypted record.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/zelcrypt demo
