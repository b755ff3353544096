#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the C++ sources under src/ that the native build
# compiles, prints each finding once and fails if there is any. Needs `cmake --preset native` first.
# `scripts/tidy.sh src/util/hex.cpp ...` checks only the files named.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tidy=clang-tidy-19
db=build/native/compile_commands.json

command -v "$tidy" >/dev/null || { echo "tidy: $tidy is missing: run scripts/setup.sh" >&2; exit 2; }
[[ -s $db ]] || { echo "tidy: $db is missing: run cmake --preset native" >&2; exit 2; }

# The compile database lists only what the Linux build compiles: the win32 sources need the cross
# headers, so they stay out.
mapfile -t files < <(python3 - "$db" "$root/src/" "$@" <<'PY'
import json, os, sys
db, src, wanted = sys.argv[1], sys.argv[2], {os.path.abspath(a) for a in sys.argv[3:]}
files = sorted({os.path.normpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
for f in files:
    if f.startswith(src) and f.endswith(".cpp") and (not wanted or f in wanted):
        print(f)
PY
)
if ((${#files[@]} == 0)); then
  echo "tidy: no source of the native build matches" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
start=$SECONDS
# One clang-tidy per file, as many at once as there are cores; each writes its own report.
# GCC's warning flags that clang does not know are not findings; -Werror would turn clang's
# warnings into errors that .clang-tidy cannot switch off.
status=0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'exec "$0" -p build/native --quiet --warnings-as-errors="*" --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error \
     "$1" >"$2/$(printf %s "$1" | tr / _).log" 2>&1' "$tidy" {} "$out" || status=$?

# A header's finding comes back from every file that includes it: print each one once, with its
# notes and source lines, and drop clang's "N warnings generated" chatter.
cat "$out"/*.log | awk -v root="$root/" '
  BEGIN { keep = 1 }
  /^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$/ { next }
  /^(\/|[A-Za-z]:).*:[0-9]+:[0-9]+: (warning|error|fatal error): / { keep = !($0 in seen); seen[$0] = 1 }
  keep { if (index($0, root) == 1) $0 = substr($0, length(root) + 1); print }' >"$out/findings"
count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error|fatal error): ' "$out/findings" || true)
cat "$out/findings"
if ((count > 0 || status != 0)); then
  echo "tidy: $count findings in ${#files[@]} files ($((SECONDS - start)) s)"
  exit 1
fi
echo "tidy: ${#files[@]} files clean ($((SECONDS - start)) s)"
