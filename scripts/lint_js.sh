#!/usr/bin/env bash
# ESLint over the page's modules, the page's build step and the browser extension, with no warning
# let through (the rules are in eslint.config.mjs). Installs nothing: scripts/setup.sh installs
# ESLint from the lock file beside package.json.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x node_modules/.bin/eslint ]]; then
  echo "lint_js: ESLint is missing: run scripts/setup.sh" >&2
  exit 1
fi
node_modules/.bin/eslint --max-warnings 0 ui/js ui/build.mjs extension
echo "lint_js: ui/js, ui/build.mjs and extension/ pass ESLint"
