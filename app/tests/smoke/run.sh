#!/usr/bin/env bash
# Smoke test of the real window: starts Xvfb and WebKitWebDriver, then
# smoke.mjs drives the application through two starts.
# Usage: run.sh APP DRAG_SOURCE OUTPUT_DIR
set -euo pipefail
app="$1"; drag="$2"; out="$3"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb WebKitWebDriver xdotool import node; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# A private display: the first free number from 90 on.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done

# Fresh user folders, so local storage starts empty and survives only through
# the application's own data folder.
mkdir -p "$work/data" "$work/cache" "$work/state" "$work/config" "$work/run"
chmod 700 "$work/run"
export DISPLAY=":$display" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GTK_A11Y=none

port="$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")"
WebKitWebDriver --port="$port" >"$out/webdriver.log" 2>&1 &
pids+=($!)

echo "hello" >"$work/dropped photo.jpg"
node "$here/smoke.mjs" --driver "http://127.0.0.1:$port" --app "$app" --drag-source "$drag" \
  --drop-file "$work/dropped photo.jpg" --data-dir "$XDG_DATA_HOME/com.qdtoolhaus.vanteq" --out "$out"
