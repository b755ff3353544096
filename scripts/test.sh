#!/usr/bin/env bash
# Installs what is missing, builds Zarn and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$SECONDS

echo "== native build"
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
echo "== native unit tests"
ctest --preset native -j"$jobs"
echo "== black-box tests of the native executable"
native_e2e=()
for f in tests/e2e/*.test.mjs; do [[ $f == */windows.test.mjs ]] || native_e2e+=("$f"); done
node --test --test-concurrency="$jobs" --test-timeout=120000 "${native_e2e[@]}"
native_time=$((SECONDS - start))

win_start=$SECONDS
echo "== Windows build (Zarn.exe, mingw-w64)"
cmake --preset windows >/dev/null
# The Wine prefix (made once, ~10 s of mostly waiting) comes up while the compiler works.
scripts/wine-session.sh --prepare &
prefix_job=$!
cmake --build --preset windows -j"$jobs"
wait $prefix_job
echo "== Windows unit tests and black-box tests of Zarn.exe, under Wine"
# One display and one Wine session for the whole Windows part.
xvfb-run -a scripts/wine-session.sh bash -c "ctest --preset windows -j$jobs && \
  node --test --test-timeout=120000 tests/e2e/windows.test.mjs"
echo "== all green: native ${native_time}s, Windows $((SECONDS - win_start))s, total $((SECONDS - start))s"
