#!/usr/bin/env bash
# Starts the desktop application from a build folder.
set -euo pipefail
build="$1"
app="$build/app/qd-vanteq"
if [[ ! -x "$app" ]]; then
  echo "The application window is not built yet; only the engine library and its tests exist." >&2
  exit 1
fi
exec "$app"
