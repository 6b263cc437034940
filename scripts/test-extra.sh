#!/usr/bin/env bash
# Test suites that are not CTest targets: the page's Vitest suite and, in CI,
# a short fuzzing pass over every fuzz target and the batch tests under
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -f "$root/app/page/package.json" ]]; then
  (cd "$root/app/page" && npx vitest run)
fi
if [[ "${CI:-}" == "true" && -d "$root/fuzz" ]] && ls "$root"/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  make -C "$root" fuzz FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
fi
if [[ "${CI:-}" == "true" ]]; then
  make -C "$root" test-tsan
fi
