#!/usr/bin/env bash
# Auto-centre benchmark: a 24-megapixel RGBA product cut-out centred onto a
# 1200 × 1200 white canvas with 8 % padding (1008 px box), side by side with
# ImageMagick's `-trim +repage -resize 1008x1008 -gravity center -extent
# 1200x1200` at the same thread count. ImageMagick reads and writes its own
# uncompressed cache files (.mpc); its net time is the run minus a plain copy's.
#   VANTEQ_BUILD   release build folder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
threads=8
bench=$(bench_tool autocenter_bench)

run_ours csv "$bench"
magick=$im
VANTEQ_AC_WRITE="$work/in.pam" "$bench"
"$magick" "$work/in.pam" "$work/in.mpc"
export MAGICK_THREAD_LIMIT=$threads
im_op=$(best_ms "$magick" "$work/in.mpc" -limit thread $threads -trim +repage -resize 1008x1008 \
  -background white -gravity center -extent 1200x1200 "$work/out.mpc")
im_copy=$(best_ms "$magick" "$work/in.mpc" -limit thread $threads "$work/out.mpc")
ours=$(ours_ms BM_AutoCenter24MP)
awk -v ours="$ours" -v io="$im_op" -v ic="$im_copy" -v t="$threads" 'BEGIN {
  inet = io - ic; if (inet < 1) inet = 1
  printf "\nauto-centre 24 MP RGBA -> 1200x1200 on %d threads (ms)   ours %8.1f\n", t, ours
  printf "  convert -trim +repage -resize -extent                  %8.1f net (%d run, %d copy)  ours/ImageMagick %.2f\n", inet, io, ic, ours / inet
}'
