#!/usr/bin/env bash
# Runs a command inside one Wine session of the Windows build tree: makes the prefix once, keeps
# one wineserver alive for the whole command (else every program waits on Wine's open pipes), and
# ends it afterwards. Wine's windows need a display: run this under xvfb-run.
# `wine-session.sh --prepare` only makes the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "wine: making the prefix $WINEPREFIX (once)"
  $wine wineboot -i </dev/null >/dev/null 2>&1
  # A crashing program prints its backtrace and ends, instead of waiting on a dialog nobody sees.
  $wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  wineserver -w
fi
[[ ${1:-} == --prepare ]] && exit 0
wineserver -p </dev/null >/dev/null 2>&1
# Wine's own services start with the first program; give them no pipe of ours to hold open.
$wine cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
"$@" || status=$?
wineserver -k || true
exit $status
