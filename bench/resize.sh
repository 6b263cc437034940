#!/usr/bin/env bash
# Lanczos3 resize of real 5120 × 2880 photographs (a JPEG and a PNG wallpaper)
# to 25 % and to a 1200-px box, on 1 and 8 threads: our resampler beside
# libvips (`vips resize --kernel lanczos3 --gap 0`) and ImageMagick
# (`convert -filter Lanczos -resize`). Prints each time and our time divided
# by each peer's (≤ 1.0 beats libvips; ≤ 0.20 is 5× faster than ImageMagick).
#
# Only the resize is timed, for every tool:
#  - every picture is decoded once, to a binary PPM, which all tools start from;
#  - ours: resample_bench reads it once and times resize_exact alone; best of
#    7 repetitions (each the mean of its iterations);
#  - libvips: resize_vips_peer (built here against libvips) copies it into
#    memory once, then times vips_resize plus the write to memory that makes
#    libvips compute; best of 7 runs;
#  - ImageMagick runs as a process, so its time is the process with -resize
#    minus the same process with -sample to the same size (same read, write and
#    start-up, a resize that costs nothing); best of 3 each.
# Env: VANTEQ_BUILD (release build folder), VANTEQ_PHOTOS (scripts/fetch-photos.sh).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench=$(bench_tool resample_bench)
photos=$(photo_cache)
command -v vips >/dev/null || { echo "resize.sh: vips not found (libvips-tools)" >&2; exit 1; }

pictures=()
for pattern in '*5120x2880.jpg' '*5120x2880.png'; do
  found=$(find "$photos/wallpapers" -name "$pattern" | sort | head -n 1)
  [[ -n "$found" ]] && pictures+=("$found")
done
((${#pictures[@]})) || { echo "resize.sh: no 5120x2880 wallpapers in $photos/wallpapers" >&2; exit 1; }

peer="$work/resize_vips_peer"
cc -O2 -o "$peer" "$root/bench/resize_vips_peer.c" $(pkg-config --cflags --libs vips) ||
  { echo "resize.sh: cannot build the libvips peer (libvips-dev)" >&2; exit 1; }

printf '%-34s %-12s %3s %9s %9s %7s %9s %7s\n' picture case thr ours_ms vips_ms ours/vp im_ms ours/im
for pic in "${pictures[@]}"; do
  ppm="$work/in.ppm"
  label=$(basename "$pic" | sed -e 's/^wallpapers_//' -e 's/_contents_images//')
  vips extract_band "$pic" "$ppm" 0 --n 3
  width=$(vipsheader -f width "$ppm"); height=$(vipsheader -f height "$ppm")
  ours_json="$work/ours.json"
  VANTEQ_RESAMPLE_INPUT="$ppm" "$bench" --benchmark_format=json --benchmark_min_time=0.2 \
    --benchmark_repetitions=7 >"$ours_json" 2>/dev/null
  for case in quarter box1200; do
    if [[ $case == quarter ]]; then
      scale=0.25; out_w=$(( (width + 2) / 4 )); out_h=$(( (height + 2) / 4 )); name=BM_Lanczos3Quarter
    else
      read -r scale out_w out_h < <(python3 -c "
w, h = $width, $height
s = min(1200 / w, 1200 / h)
print(s, int(w * s + 0.5), int(h * s + 0.5))")
      name=BM_Lanczos3Box1200
    fi
    for threads in 1 8; do
      ours=$(python3 -c "
import json, sys
runs = [b['real_time'] / (1.0 if b['time_unit'] == 'ms' else 1e6)
        for b in json.load(open('$ours_json'))['benchmarks']
        if b['run_name'] == '$name/$threads/real_time' and b['run_type'] == 'iteration']
print('%.2f' % min(runs))")
      read -r vips_ms vips_size < <("$peer" "$ppm" "$scale" "$threads" 7)
      [[ "$vips_size" == "${out_w}x${out_h}" ]] || echo "note: libvips made $vips_size, ours ${out_w}x${out_h}" >&2
      resize_us=$(best_us 3 "$im" -limit thread "$threads" "$ppm" -filter Lanczos -resize "${out_w}x${out_h}!" "$work/out.ppm")
      sample_us=$(best_us 3 "$im" -limit thread "$threads" "$ppm" -sample "${out_w}x${out_h}!" "$work/out.ppm")
      python3 -c "
ours, vp, im = $ours, $vips_ms, max(($resize_us - $sample_us) / 1000, 0.01)
print('%-34s %-12s %3d %9.1f %9.1f %7.2f %9.1f %7.2f' % ('$label'[:34], '$case', $threads, ours, vp, ours / vp, im, ours / im))"
    done
  done
done
