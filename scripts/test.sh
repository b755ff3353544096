#!/usr/bin/env bash
# Installs what is missing, builds Zarn and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== native build"
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
echo "== native unit tests"
ctest --preset native -j"$jobs"
echo "== black-box tests of the native executable"
node --test --test-concurrency="$jobs" --test-timeout=120000 tests/e2e/
