#!/usr/bin/env bash
# Preview benchmark: "preview_edit" at maxEdge 2000 (resize fit 1200 JPEG,
# automatic enhancement, a text watermark) and "get_thumbnail" at edge 256,
# cold (cache emptied) and warm, timed end to end through the dispatcher
# (bench/app/preview_bench), beside `vipsthumbnail --size 2000` and
# `--size 256` on the same files; then 32 thumbnails at once on the 24 MP
# photo, with our peak resident memory against the memory budget.
# The photos: a 24 MP and a 6 MP JPEG made from real photographs of the photo
# cache (scaled with vips, quality 92), kept in $photos/preview-set.
#   VANTEQ_BUILD   release build folder (holds bench/preview_bench)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export VIPS_WARNING=0
photos=$(photo_cache)
tool=$(bench_tool preview_bench)
set_dir="$photos/preview-set"
runs=5

# name source target_megapixels: a JPEG of about that many pixels from source.
make_photo() {
  local out="$set_dir/$1.jpg" src="$photos/wallpapers/$2" mp=$3
  [[ -f "$out" ]] && return
  local w h
  w=$(vipsheader -f width "$src"); h=$(vipsheader -f height "$src")
  local scale
  scale=$(awk -v w="$w" -v h="$h" -v mp="$mp" 'BEGIN { printf "%.6f", sqrt(mp * 1e6 / (w * h)) }')
  vips resize "$src" "$out.tmp.jpg[Q=92,strip]" "$scale" --kernel lanczos3
  mv "$out.tmp.jpg" "$out"
}
mkdir -p "$set_dir"
exec 9>"$photos/.preview-set.lock"
flock 9
make_photo photo24mp wallpapers_SafeLanding_contents_images_5120x2880.jpg 24
make_photo photo6mp wallpapers_Autumn_contents_images_2560x1600.jpg 6
flock -u 9

# vips_ms SIZE FILE: best of $runs wall-clock runs of vipsthumbnail, in ms.
vips_ms() {
  local us
  us=$(best_us "$runs" vipsthumbnail "$2" --size "$1" -o "$work/vips.jpg[Q=85]")
  awk -v us="$us" 'BEGIN { printf "%.2f", us / 1000 }'
}

printf '%-10s %-12s %10s %10s %10s %12s %10s %8s\n' photo command 'first ms' 'best ms' 'vips ms' 'ratio' 'peak MiB' 'budget'
for name in photo24mp photo6mp; do
  file="$set_dir/$name.jpg"
  mp=$(awk -v w="$(vipsheader -f width "$file")" -v h="$(vipsheader -f height "$file")" 'BEGIN { printf "%.1f", w * h / 1e6 }')
  for row in "edit 2000 preview_edit" "thumb-cold 256 thumb_cold" "thumb-warm 256 thumb_warm"; do
    read -r mode size label <<<"$row"
    read -r first best _median peak budget _bytes < <("$tool" "$mode" "$file" "$runs")
    vips=$(vips_ms "$size" "$file")
    ratio=$(awk -v o="$best" -v v="$vips" 'BEGIN { printf "%.2f", o / v }')
    printf '%-10s %-12s %10s %10s %10s %12s %10s %8s\n' "$name" "$label" "$first" "$best" "$vips" "ours/vips $ratio" "$peak" "$budget"
  done
  echo "  ($name: $mp MP; vips times include starting its process, ours run inside one process)"
done

read -r _first total _median peak budget _bytes < <("$tool" thumb-many "$set_dir/photo24mp.jpg" 32)
echo "32 concurrent get_thumbnail on the 24 MP photo: ${total} ms in all, peak resident ${peak} MiB, memory budget ${budget} MiB"
awk -v p="$peak" -v b="$budget" 'BEGIN { if (p > b) { print "  peak resident memory ABOVE the budget"; exit 0 } print "  peak resident memory within the budget" }'
echo "targets: cold thumbnail ratio <= 1.0, warm thumbnail < 2 ms, preview_edit (24 MP) < 2x vipsthumbnail --size 2000"
