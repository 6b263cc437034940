#!/usr/bin/env bash
# Codec benchmark: probing and decoding 5120 × 2880 wallpapers (JPEG, PNG) and
# a WebP wallpaper, encoding the decoded JPEG as JPEG q85 (4:4:4) and PNG, and
# lossless WebP of a 1920 × 1080 cut, side by side with libvips on one thread
# (the codecs are single-threaded in both). vips reads and writes its own
# uncompressed .v files; its net time is the run minus a plain .v copy's.
#   VANTEQ_BUILD   release build folder    VANTEQ_PHOTOS  photo cache folder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$(bench_tool codec_bench)
walls="$(photo_cache)/wallpapers"
jpeg=$(ls "$walls"/*5120x2880*.jpg | head -n 1)
png=$(ls "$walls"/*5120x2880*.png | head -n 1)
webp=$(ls -S "$walls"/*.webp | head -n 1)
echo "jpeg: $(basename "$jpeg")  png: $(basename "$png")  webp: $(basename "$webp")"

VANTEQ_CODEC_JPEG="$jpeg" VANTEQ_CODEC_PNG="$png" VANTEQ_CODEC_WEBP="$webp" \
  run_ours csv "$bench"

export VIPS_CONCURRENCY=1
vips copy "$jpeg" "$work/in.v"
vips crop "$work/in.v" "$work/cut.v" 0 0 1920 1080
copy=$(best_ms vips copy "$work/in.v" "$work/out.v")
cut_copy=$(best_ms vips copy "$work/cut.v" "$work/out.v")
row() {  # label, ours (ms), vips run (ms), vips copy (ms)
  awk -v l="$1" -v o="$2" -v r="$3" -v c="$4" 'BEGIN {
    n = r - c; if (n < 1) n = 1
    printf "%-34s ours %8.1f   vips %8.1f net (%d run)   ours/vips %.2f\n", l, o, n, r, o / n }'
}
echo
row "decode JPEG 5120x2880 (ms)" "$(ours_ms BM_Decode/jpeg)" "$(best_ms vips copy "$jpeg" "$work/out.v")" "$copy"
row "decode PNG 5120x2880 (ms)" "$(ours_ms BM_Decode/png)" "$(best_ms vips copy "$png" "$work/out.v")" "$copy"
row "decode WebP (ms)" "$(ours_ms BM_Decode/webp)" "$(best_ms vips copy "$webp" "$work/out.v")" "$copy"
row "encode JPEG q85 4:4:4 (ms)" "$(ours_ms BM_EncodeJpeg85)" \
  "$(best_ms vips copy "$work/in.v" "$work/out.jpg[Q=85,no_subsample,optimize_coding]")" "$copy"
row "encode PNG balanced (ms)" "$(ours_ms BM_EncodePng/1)" \
  "$(best_ms vips copy "$work/in.v" "$work/out.png[compression=6]")" "$copy"
row "encode WebP lossless 1920x1080 (ms)" "$(ours_ms BM_EncodeWebpLossless1080p)" \
  "$(best_ms vips copy "$work/cut.v" "$work/out.webp[lossless]")" "$cut_copy"
