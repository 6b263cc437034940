#!/usr/bin/env bash
# Reservation benchmark: each decode and conversion path of one picture
# (VANTEQ_RESERVE_MP megapixels, default 16) run in a child process, its
# peak resident memory beside the bytes reserved for it and their ratio
# (above 1.00 the reservation does not hold). Then whole batches at full
# size: the first VANTEQ_RESERVE_PICTURES (default 6) photographs of the
# 24 MP set on 4 workers and a 1 GiB budget, written as lossless WebP and as
# JPEG, each batch's peak resident growth beside the budget (at most 1.10 ×)
# and the reservation of one picture.
#   VANTEQ_BUILD   release build folder
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$(bench_tool reserve_bench)
"$bench"

photos=$(photo_cache)
sets_dir=$(photo_sets_dir "$photos")
ensure_set 24mp
mapfile -t pictures < <(find "$sets_dir/24mp" -maxdepth 1 -name '*.jpg' | sort | head -n "${VANTEQ_RESERVE_PICTURES:-6}")
echo
status=0
for format in webp jpeg; do
  "$bench" --batch "$format" 4 1024 "${pictures[@]}" || status=1
done
exit "$status"
