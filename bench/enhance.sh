#!/usr/bin/env bash
# Enhance benchmark: auto enhance, sharpening (radius 1, 100 %, threshold 3)
# and deblurring (sigma 2 and 4) of a 5120 × 2880 wallpaper, plus deblur
# sigma 4 of the same photograph resampled to 24 MP, all on 8 threads; sharpening side
# by side with `vips sharpen` and ImageMagick's `-unsharp 0x1+1+0.012` at the
# same thread count. The peers read and write uncompressed files (.v, .mpc);
# their net time is the operation's run minus a plain copy's.
#   VANTEQ_BUILD   release build folder    VANTEQ_PHOTOS  photo cache folder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
threads=8
bench=$(bench_tool enhance_bench)
photos=$(photo_cache)
photo=$(ls "$photos"/wallpapers/*5120x2880*.jpg 2>/dev/null | head -n 1 || true)
[[ -n "$photo" ]] || photo=$(ls "$photos"/wallpapers/*5120x2880* | head -n 1)
echo "photo: $(basename "$photo")"

VANTEQ_ENHANCE_PHOTO="$photo" run_ours csv "$bench"

sharpen=$(ours_ms BM_Sharpen)
printf '\nsharpen on %d threads: ours %.1f ms\n' "$threads" "$sharpen"
export VIPS_CONCURRENCY=$threads MAGICK_THREAD_LIMIT=$threads
# peer_line LABEL TARGET_RATIO OP_MS COPY_MS
peer_line() {
  awk -v label="$1" -v target="$2" -v op="$3" -v cp="$4" -v ours="$sharpen" 'BEGIN {
    net = op - cp; if (net < 1) net = 1
    printf "  %-32s %8.1f ms net (%d run, %d copy)  ours/peer %.2f (target at most %s)\n", label, net, op, cp, ours / net, target
  }'
}
if command -v vips >/dev/null; then
  vips copy "$photo" "$work/in.v"
  peer_line "vips sharpen --sigma 1" 2 \
    "$(best_ms vips sharpen "$work/in.v" "$work/out.v" --sigma 1)" "$(best_ms vips copy "$work/in.v" "$work/out.v")"
else
  echo "  vips not installed (scripts/deps.sh bench)"
fi
if command -v convert >/dev/null; then
  convert "$photo" -strip "$work/in.mpc"
  peer_line "convert -unsharp 0x1+1+0.012" 1 \
    "$(best_ms convert "$work/in.mpc" -limit thread $threads -unsharp 0x1+1+0.012 "$work/out.mpc")" \
    "$(best_ms convert "$work/in.mpc" -limit thread $threads "$work/out.mpc")"
else
  echo "  ImageMagick not installed (scripts/deps.sh bench)"
fi
echo
for name in "BM_AutoEnhance" "BM_Deblur/sigma:2/24mp:0" "BM_Deblur/sigma:4/24mp:0" "BM_Deblur/sigma:4/24mp:1"; do
  ms=$(ours_ms "$name")
  mp=$([[ "$name" == *24mp:1* ]] && echo 24.0 || echo 14.7456)
  awk -v n="$name" -v ms="$ms" -v mp="$mp" 'BEGIN { printf "%-28s %8.1f ms  %6.1f MP/s\n", n, ms, mp / (ms / 1000) }'
done
deblur24=$(ours_ms "BM_Deblur/sigma:4/24mp:1")
awk -v ms="$deblur24" 'BEGIN { printf "deblur sigma 4, 24 MP, 8 threads: %.2f s (target under 3 s)\n", ms / 1000 }'
