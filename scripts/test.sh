#!/usr/bin/env bash
# Installs what is missing, checks the layout (clang-format), the layers and the page's scripts
# (ESLint), builds both builds and runs every test: the unit tests of each build (and, beside the
# Windows build, clang-tidy and the native unit tests under AddressSanitizer and UBSan), then every
# black-box suite against the native executable and against Zarn.exe under Wine, with a summary of
# each suite's passes per build at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/lint_js.sh
bash scripts/format_check.sh
python3 scripts/layers.py && echo "layers: every include in src/ runs downwards"
jobs=$(nproc)
start=$SECONDS
# A warning fails the run here as it does in CI.
werror=-DZARN_WERROR=ON

echo "== native build"
cmake --preset native "$werror" >/dev/null
cmake --build --preset native -j"$jobs"
echo "== native unit tests"
ctest --preset native -j"$jobs"
native_time=$((SECONDS - start))

# clang-tidy, then the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, build and
# run beside the Windows build, in a process group of their own and at a low priority, so the
# timing-sensitive black-box suites keep the cores; their log is printed if they fail.
mkdir -p build/sanitize
san_log=build/sanitize/check.log
echo "== clang-tidy, then the sanitizer build and unit tests, in the background (log: $san_log)"
setsid nice -n 15 bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null  # a new session is a scheduling group of its own
  bash scripts/tidy.sh && cmake --preset sanitize && cmake --build --preset sanitize -j"$1" && ctest --preset sanitize -j"$1"
  rc=$?; echo "== sanitizer step: exit $rc after ${SECONDS}s"; exit $rc' sanitize "$jobs" >"$san_log" 2>&1 &
san_job=$!
trap 'kill -- -"$san_job" 2>/dev/null || true' EXIT

win_start=$SECONDS
echo "== Windows build (Zarn.exe, mingw-w64)"
cmake --preset windows "$werror" >/dev/null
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
e2e_time=$((SECONDS - e2e_start))

echo "== waiting for clang-tidy and the sanitizer unit tests"
if ! wait "$san_job"; then
  cat "$san_log"
  echo "== clang-tidy or the sanitizer unit tests failed (log: $san_log)"
  exit 1
fi
trap - EXIT
san_time=$(sed -n 's/^== sanitizer step: exit 0 after //p' "$san_log")
echo "== all green: native build and unit tests ${native_time}s, Windows build ${build_time}s," \
  "Windows unit tests and black-box suites ${e2e_time}s, sanitizer build and unit tests ${san_time}," \
  "total $((SECONDS - start))s"
