#!/usr/bin/env bash
# Auto-centre benchmark: a 24-megapixel RGBA product cut-out centred onto a
# 1200 × 1200 white canvas with 8 % padding (1008 px box), side by side with
# ImageMagick's `-trim +repage -resize 1008x1008 -gravity center -extent
# 1200x1200` at the same thread count. ImageMagick reads and writes its own
# uncompressed cache files (.mpc); its net time is the run minus a plain copy's.
#   VANTEQ_BUILD   release build folder
set -euo pipefail
threads=8
bench="$VANTEQ_BUILD/bench/autocenter_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_format=console --benchmark_out="$work/ours.csv" --benchmark_out_format=csv |
  grep -E '^(BM_|Benchmark|---)' || true
ours_ms() { awk -F, -v name="\"$1" 'index($0, name) == 1 { print $3; exit }' "$work/ours.csv"; }

best_ms() {  # best of three wall-clock runs, in ms
  local best=""
  for _ in 1 2 3; do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(((t1 - t0) / 1000000))
    [[ -z "$best" || "$ms" -lt "$best" ]] && best=$ms
  done
  echo "$best"
}

magick=convert
[[ -x /usr/bin/convert-im6.q16 ]] && magick=/usr/bin/convert-im6.q16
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
