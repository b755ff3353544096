#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test: the unit tests of each build,
# then every black-box suite against the native executable and against Zarn.exe under Wine, with
# a summary of each suite's passes per build at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/lint_js.sh
jobs=$(nproc)
start=$SECONDS

echo "== native build"
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
echo "== native unit tests"
ctest --preset native -j"$jobs"
native_time=$((SECONDS - start))

win_start=$SECONDS
echo "== Windows build (Zarn.exe, mingw-w64)"
cmake --preset windows >/dev/null
# The Wine prefix (made once, ~10 s of mostly waiting) comes up while the compiler works.
scripts/wine-session.sh --prepare &
prefix_job=$!
cmake --build --preset windows -j"$jobs"
wait $prefix_job
build_time=$((SECONDS - win_start))

# One display, one Wine session and one Chromium for the Windows unit tests and every black-box
# suite of both builds.
e2e_start=$SECONDS
echo "== Windows unit tests under Wine, then the black-box suites of both builds"
xvfb-run -a -s "-screen 0 1280x1024x24" scripts/wine-session.sh bash -c \
  "ctest --preset windows -j$jobs && node tests/e2e/run.mjs"
echo "== all green: native build and unit tests ${native_time}s, Windows build ${build_time}s," \
  "Windows unit tests and black-box suites $((SECONDS - e2e_start))s, total $((SECONDS - start))s"
