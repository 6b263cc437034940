#!/usr/bin/env bash
# Batch benchmark: 100 real photographs fitted into 1200 × 1200 and written as
# JPEG quality 85, with 1, 4 and 8 workers, by our batch engine (batch_bench),
# by `vips resize` per file (xargs -P, same worker count) and by ImageMagick
# `mogrify -resize` (xargs -P, one thread per process). Prints pictures per
# second, peak resident memory (/usr/bin/time -v: for the peers the largest
# single process) and our ratios.
#   VANTEQ_BUILD   release build folder (holds bench/batch_bench)
#   VANTEQ_PHOTOS  photo cache from scripts/fetch-photos.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export VIPS_WARNING=0
photos=$(photo_cache)
tool=$(bench_tool batch_bench)
set_dir="$photos/batch-set"
count=100
box=1200
quality=85

# The set: every wallpaper with a side of at least 1000 px, as JPEG (PNG and
# WebP converted); when there are fewer than 100, the rest are centre crops
# (80 %) of the same pictures, so every file is a different picture.
build_set() {
  local tmp="$set_dir.tmp"
  rm -rf "$tmp" && mkdir -p "$tmp"
  local sources=()
  for f in "$photos"/wallpapers/*; do
    local w h
    w=$(vipsheader -f width "$f" 2>/dev/null) || continue
    h=$(vipsheader -f height "$f" 2>/dev/null) || continue
    (( w >= 1000 || h >= 1000 )) && sources+=("$f")
  done
  (( ${#sources[@]} > 0 )) || { echo "batch.sh: no large wallpapers in $photos" >&2; exit 1; }
  local n=0 round=0
  while (( n < count )); do
    for f in "${sources[@]}"; do
      (( n < count )) || break
      local out
      out=$(printf '%s/photo%03d.jpg' "$tmp" "$n")
      if (( round == 0 )); then
        vips copy "$f" "$out[Q=92,strip]" 2>/dev/null
      else
        local w h
        w=$(vipsheader -f width "$f" 2>/dev/null); h=$(vipsheader -f height "$f" 2>/dev/null)
        vips crop "$f" "$out[Q=92,strip]" $((w / 10)) $((h / 10)) $((w * 8 / 10)) $((h * 8 / 10)) 2>/dev/null
      fi
      n=$((n + 1))
    done
    round=$((round + 1))
  done
  mv "$tmp" "$set_dir"
}
exec 9>"$photos/.batch-set.lock"
flock 9
[[ -d "$set_dir" && $(ls "$set_dir" | wc -l) -eq $count ]] || { rm -rf "$set_dir"; build_set; }
flock -u 9

# "seconds peak_kib" of a command run under /usr/bin/time -v.
measure() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  awk -v t="$wall" -v p="$peak" 'BEGIN { n = split(t, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; print s, p }'
}

# The scale that fits each picture into the box, for vips resize.
for f in "$set_dir"/*.jpg; do
  w=$(vipsheader -f width "$f" 2>/dev/null); h=$(vipsheader -f height "$f" 2>/dev/null)
  awk -v f="$f" -v w="$w" -v h="$h" -v b="$box" 'BEGIN { s = b / w; if (b / h < s) s = b / h; if (s > 1) s = 1; printf "%s %.8f\n", f, s }'
done >"$work/scales.txt"

check_outputs() {
  local got
  got=$(ls "$1" | wc -l)
  [[ "$got" -eq $count ]] || { echo "batch.sh: $2 wrote $got files, expected $count" >&2; exit 1; }
}

printf '%-8s %-10s %10s %12s\n' workers tool 'pics/s' 'peak MiB'
for workers in 1 4 8; do
  rm -rf "$work/ours" "$work/vips" "$work/magick"
  mkdir -p "$work/vips" "$work/magick"
  read -r ours_s ours_kib < <(measure "$tool" "$set_dir" "$work/ours" "$workers" "$box" "$quality")
  check_outputs "$work/ours" ours
  read -r vips_s vips_kib < <(measure env VIPS_CONCURRENCY=1 xargs -P "$workers" -n 2 \
    sh -c 'vips resize "$0" "'"$work"'/vips/$(basename "$0")[Q='"$quality"']" "$1" 2>/dev/null' <"$work/scales.txt")
  check_outputs "$work/vips" vips
  read -r magick_s magick_kib < <(measure sh -c 'ls "$0"/*.jpg | MAGICK_THREAD_LIMIT=1 xargs -P "$1" -n 5 \
    mogrify -path "$2" -resize "$3x$3>" -quality "$4"' "$set_dir" "$workers" "$work/magick" "$box" "$quality")
  check_outputs "$work/magick" mogrify
  for row in "ours $ours_s $ours_kib" "vips $vips_s $vips_kib" "mogrify $magick_s $magick_kib"; do
    read -r name secs kib <<<"$row"
    awk -v w="$workers" -v n="$name" -v s="$secs" -v k="$kib" -v c="$count" \
      'BEGIN { printf "%-8s %-10s %10.2f %12.0f\n", w, n, c / s, k / 1024 }'
  done
  awk -v o="$ours_s" -v v="$vips_s" -v m="$magick_s" -v w="$workers" \
    'BEGIN { printf "%-8s ratio      ours/vips %.2fx   ours/mogrify %.2fx (speed)\n", w, v / o, m / o }'
done
