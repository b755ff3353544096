#!/usr/bin/env bash
# Installs what building and testing Zarn needs on Debian 12. Idempotent: a second run only checks.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  g++ cmake make python3 pkg-config dpkg-dev clang-format clang-tidy-19
  libssl-dev nlohmann-json3-dev libstb-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libbenchmark-dev libargon2-dev libsodium-dev libx11-dev faketime ca-certificates openssl
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine xvfb xauth
  chromium chromium-l10n nodejs npm x11-xserver-utils unicode-data syncthing
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node comes from the machine's own nodejs package on some images; do not fight over it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The full single-header cpp-httplib, with Debian's patches, from Debian's source package.
HTTPLIB=build/deps/httplib/httplib.h
if [[ ! -s $HTTPLIB ]]; then
  echo "setup: fetching cpp-httplib from Debian's sources"
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  cat > "$work/etc/sources.list.d/src.sources" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1)
  apt-get "${opts[@]}" update -q >/dev/null
  (cd "$work/src" && apt-get "${opts[@]}" source --download-only cpp-httplib=0.11.4+ds-1+deb12u1 >/dev/null 2>&1 ||
     apt-get "${opts[@]}" source --download-only cpp-httplib >/dev/null 2>&1)
  (cd "$work/src" && dpkg-source -x ./*.dsc pkg >/dev/null 2>&1)
  mkdir -p "$(dirname $HTTPLIB)"
  cp "$work/src/pkg/httplib.h" "$HTTPLIB"
fi

# The linter's, the page's and the browser tests' packages, pinned by the lock files.
for dir in . ui tests/e2e; do
  if [[ -f $dir/package-lock.json && ( ! -d $dir/node_modules || $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ) ]]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
