#!/usr/bin/env bash
# Watermark benchmark: a 4000 × 3000 photograph stamped with a tiled −30° text
# watermark (opacity 0.22) and with a corner logo (20 % wide, opacity 0.8),
# side by side with ImageMagick's `composite -dissolve -tile` / `-gravity` of
# the very same stamps (exported by the benchmark). Both sides run on one
# thread; ImageMagick reads and writes its uncompressed cache files (.mpc) and
# its net time is the composite's run minus that of compositing a 1 × 1
# transparent stamp (the same reading and writing, no blending). Our "warm" time
# reuses the cached stamp as a batch does, "cold" builds it first.
#   VANTEQ_BUILD   release build folder
set -euo pipefail
bench="$VANTEQ_BUILD/bench/watermark_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_format=console --benchmark_out="$work/ours.csv" --benchmark_out_format=csv |
  grep -E '^(BM_|Benchmark|---)' || true
ours_ms() { awk -F, -v name="\"$1" 'index($0, name) == 1 { print $3; exit }' "$work/ours.csv"; }

best_ms() {  # best of five wall-clock runs, in ms
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(((t1 - t0) / 1000000))
    [[ -z "$best" || "$ms" -lt "$best" ]] && best=$ms
  done
  echo "$best"
}

convert=convert composite=composite
[[ -x /usr/bin/convert-im6.q16 ]] && convert=/usr/bin/convert-im6.q16
[[ -x /usr/bin/composite-im6.q16 ]] && composite=/usr/bin/composite-im6.q16
"$bench" --export="$work"
for f in photo text_stamp logo_stamp empty_stamp; do "$convert" "$work/$f.pam" "$work/$f.mpc"; done
geometry=$(cat "$work/logo_geometry.txt")
export MAGICK_THREAD_LIMIT=1
im_io=$(best_ms "$composite" -limit thread 1 -dissolve 80 "$work/empty_stamp.mpc" "$work/photo.mpc" "$work/out.mpc")
im_tile=$(best_ms "$composite" -limit thread 1 -dissolve 22 -tile "$work/text_stamp.mpc" "$work/photo.mpc" "$work/out.mpc")
im_logo=$(best_ms "$composite" -limit thread 1 -dissolve 80 -geometry "$geometry" "$work/logo_stamp.mpc" "$work/photo.mpc" "$work/out.mpc")
awk -v tw="$(ours_ms 'BM_TiledText/cold:0')" -v tc="$(ours_ms 'BM_TiledText/cold:1')" \
    -v lw="$(ours_ms 'BM_CornerLogo/cold:0')" -v lc="$(ours_ms 'BM_CornerLogo/cold:1')" \
    -v it="$im_tile" -v il="$im_logo" -v ic="$im_io" 'BEGIN {
  printf "\nwatermark on 4000x3000 RGB, one thread (ms)        ours warm  ours cold   ImageMagick net\n"
  row("tiled -30deg text  (composite -dissolve -tile)", tw, tc, it, ic)
  row("corner logo        (composite -dissolve)      ", lw, lc, il, ic)
}
function row(name, warm, cold, run, io,   net) {
  net = run - io
  if (net < 5) {  # lost in the run-to-run noise of reading and writing the photo
    printf "  %s  %9.1f  %9.1f   %9s (%d run, %d I/O)  ours/ImageMagick n/a (ImageMagick within its I/O time)\n", name, warm, cold, "< 5", run, io
  } else {
    printf "  %s  %9.1f  %9.1f   %9.1f (%d run, %d I/O)  ours/ImageMagick %.2f\n", name, warm, cold, net, run, io, warm / net
  }
}'
