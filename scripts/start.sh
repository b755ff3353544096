#!/usr/bin/env bash
# Installs what is missing, builds the Linux executable and starts Zarn.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)"
exec build/native/zarn "$@"
