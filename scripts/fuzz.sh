#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time over its seed corpus.
set -euo pipefail
build="$1"; seconds="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
for bin in "$build"/fuzz/*_fuzz; do
  [[ -x "$bin" ]] || continue
  name=$(basename "$bin")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  echo "== fuzzing $name for ${seconds}s"
  mkdir -p "$build/fuzz-artifacts/$name"
  args=(-max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=20
        -artifact_prefix="$build/fuzz-artifacts/$name/" "$corpus")
  [[ -d "$seeds" ]] && args+=("$seeds")
  "$bin" "${args[@]}" 2>"$build/$name.log" || { status=1; tail -n 60 "$build/$name.log"; }
done
exit $status
