#!/usr/bin/env bash
# The real window under Xvfb: starts a private X display and WebKitWebDriver
# with fresh user folders, then runs one driver script of this folder
# (smoke.mjs: the shell through two starts; e2e.mjs: the user's main roads).
# Usage: run.sh SUITE APP DRAG_SOURCE OUTPUT_DIR [SUITE ARGS...]
# (SUITE is a script of this folder by name, or the path of another script
# built on window.mjs, such as bench/app_export.mjs.)
set -euo pipefail
suite="$1"; app="$2"; drag="$3"; out="$4"; shift 4
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web view's processes may still be writing their caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
}
trap cleanup EXIT

for tool in Xvfb WebKitWebDriver xdotool import node; do
  command -v "$tool" >/dev/null || { echo "$suite: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# A private display: the first free number from 90 on. Suites that start at
# the same moment may pick the same number, and only one server gets it: the
# display is ours once its lock file names our server; otherwise the next
# number is tried. (A suite left on another's display would lose it when that
# suite ends, and its next start would wait for a window that never comes.)
display=90
ours=false
: >"$out/xvfb.log"
for _ in $(seq 20); do
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >>"$out/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do
    kill -0 "$xvfb" 2>/dev/null || break
    if [[ "$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null)" == "$xvfb" && -S /tmp/.X11-unix/X$display ]]; then
      ours=true
      break
    fi
    sleep 0.05
  done
  if $ours; then pids+=("$xvfb"); break; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  display=$((display + 1))
done
$ours || { echo "$suite: no X display could be started (see $out/xvfb.log)" >&2; exit 1; }

# Fresh user folders, so local storage starts empty and survives only through
# the application's own data folder. No session bus: nothing of the desktop
# the tests run on is reached.
mkdir -p "$work/data" "$work/cache" "$work/state" "$work/config" "$work/run" "$work/files"
chmod 700 "$work/run"
export DISPLAY=":$display" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GTK_A11Y=none \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus"

port="$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")"
WebKitWebDriver --port="$port" >"$out/webdriver.log" 2>&1 &
pids+=($!)

script="$here/$suite.mjs"
[[ "$suite" == */* ]] && script="$suite"
node "$script" --driver "http://127.0.0.1:$port" --app "$app" --drag-source "$drag" \
  --data-dir "$XDG_DATA_HOME/com.qdtoolhaus.vanteq" --work "$work/files" --out "$out" "$@"
