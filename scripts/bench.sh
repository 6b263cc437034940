#!/usr/bin/env bash
# Runs every benchmark driver (bench/*.sh) against the release build, each
# printing our time beside the peer tools' and the ratio.
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
photos="$("$root/scripts/fetch-photos.sh")"
export VANTEQ_BUILD="$build" VANTEQ_PHOTOS="$photos"
for driver in "$root"/bench/*.sh; do
  [[ -e "$driver" ]] || continue
  [[ "$(basename "$driver")" == lib.sh ]] && continue  # shared set-up, sourced by the drivers
  echo "== $(basename "$driver" .sh)"
  bash "$driver"
done
