#!/usr/bin/env bash
# Checks that the C++ sources under src/ and tests/ are laid out as .clang-format says; changes
# nothing. `clang-format -i FILE` lays out one file.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
differ=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror --ferror-limit=3 "$f" || differ+=("$f")
done
if ((${#differ[@]})); then
  echo "format check: ${#differ[@]} of ${#files[@]} files differ from .clang-format:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format check: ${#files[@]} files match .clang-format"
